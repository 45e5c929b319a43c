// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/printcommands.h"

#include <QFile>
#include <QFileInfo>

#include "core/fileio.h"
#include "print/printout.h"
#include "app/converters.h"
#include "app/commands/statustext.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"

#include <cstring>

namespace kestrune {
namespace {

// A printout that could not be made says so: a printer missing or refusing the job would
// otherwise look like a print that simply never arrives.
void ReportPrintFailure(Platform& platform, const QString& cause)
{
    platform.MsgBox(QStringLiteral("The printout failed: ") + cause +
                        QStringLiteral(". Check the printer, or choose Print to File (PDF) in the Print dialog."),
                    MsgIcon::Warning);
}

QString PrinterFailed()
{
    return QStringLiteral("the printer could not be started or did not accept the document");
}

}  // namespace

void PrintFileExtract(Mainmodule& state, Platform& platform, CommonDialog& openDialog, CommonDialog& printDialog)
{
    openDialog.Flags = 0;
    openDialog.Filter = QStringLiteral("Parsing Files(*.txt)|*.txt");
    openDialog.InitDir = FromPath(state.AppPath);
    if (!platform.ShowOpen(openDialog))
        return;
    printDialog.Flags = kPrintDialogFlags;
    if (!platform.ShowPrinter(printDialog))
        return;
    const QByteArray path = QFile::encodeName(openDialog.FileName);
    const FileReadResult file = ReadWholeFile(path.toStdString());
    if (!file.ok()) {
        platform.MsgBox(ReadFailureMessage(openDialog.FileName, file.status), MsgIcon::Warning);
        return;
    }
    // The headings of its header file, as the table and the record form show them; a header
    // file that cannot be read leaves "Field 1", "Field 2"...
    Headings headings;
    ReadHeadings(HeaderFilePath(path.toStdString()), headings);
    ReportOptions options;
    options.headings = &headings;
    options.pageNumbers = true;
    const std::unique_ptr<Printer> printer = platform.OpenPrinter();
    if (!LayOutExtractFile(*printer, file.bytes, path.toStdString(), platform.ShortDate().toStdString(),
                           printDialog.Copies, options))
        ReportPrintFailure(platform, PrinterFailed() + QStringLiteral(", or a record of ") + openDialog.FileName +
                                         QStringLiteral(" ends in a lone opening quote"));
}

void PrintParseText(Platform& platform, Singledisplay& window)
{
    window.ExtractDialog().Flags = kPrintDialogFlags;
    if (!platform.ShowPrinter(window.ExtractDialog()))
        return;
    const std::unique_ptr<Printer> printer = platform.OpenPrinter();
    const std::string name = QFileInfo(window.FileboxText()).fileName().toStdString();
    if (!LayOutParseText(*printer, window.TextBytes(), platform.ShortDate().toStdString(), window.ExtractDialog().Copies,
                         name))
        ReportPrintFailure(platform, PrinterFailed());
}

}  // namespace kestrune
