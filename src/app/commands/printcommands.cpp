#include "app/commands/printcommands.h"

#include <QFile>

#include "core/fileio.h"
#include "print/printout.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"

namespace kestrune {

void PrintFileExtract(Mainmodule& state, Platform& platform, CommonDialog& openDialog, CommonDialog& printDialog)
{
    openDialog.Flags = 0;
    openDialog.Filter = QStringLiteral("Parsing Files(*.txt)|*.txt");
    openDialog.InitDir = QFile::decodeName(QByteArray::fromStdString(state.AppPath));
    if (!platform.ShowOpen(openDialog))
        return;
    printDialog.Flags = kPrintDialogFlags;
    if (!platform.ShowPrinter(printDialog))
        return;
    const QByteArray path = QFile::encodeName(openDialog.FileName);
    const FileReadResult file = ReadWholeFile(path.toStdString());
    if (!file.ok())
        return;  // silent, as every failure of this command
    const std::unique_ptr<Printer> printer = platform.OpenPrinter();
    LayOutExtractFile(*printer, file.bytes, path.toStdString(), platform.ShortDate().toStdString(),
                      printDialog.Copies);
}

void PrintParseText(Platform& platform, Singledisplay& window)
{
    window.ExtractDialog().Flags = kPrintDialogFlags;
    if (!platform.ShowPrinter(window.ExtractDialog()))
        return;
    const std::unique_ptr<Printer> printer = platform.OpenPrinter();
    LayOutParseText(*printer, window.TextBytes(), platform.ShortDate().toStdString(), window.ExtractDialog().Copies);
}

}  // namespace kestrune
