// SPDX-License-Identifier: GPL-3.0-or-later
// The table view's work on a big extract file, without drawing: sorting by each kind of column,
// filtering key by key as one types, and saving the rows as CSV and as an Excel workbook. Each
// step runs as the window runs it on its worker (SortedRows, FilterRows, the writers), timed on
// its own.
//
//     table_view_bench FILE
//
// Prints one line per step ("sort column=2 ... ms=412") and at the end the peak memory against
// the file's size.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <numeric>
#include <string>

#include "app/tableorder.h"
#include "extract/extractreader.h"
#include "extract/tablewriter.h"
#include "extract/wholerecords.h"

using namespace kestrune;

namespace {

double PeakMb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1e3;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: table_view_bench FILE\n", stderr);
        return 2;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // dates as M/d/yy
    struct stat st {};
    if (::stat(argv[1], &st) != 0)
        return 1;
    const std::string path = argv[1];
    const double fileMb = static_cast<double>(st.st_size) / 1e6;

    ExtractTable table;
    ExtractReadHooks hooks;
    hooks.everyField = true;
    QElapsedTimer timer;
    timer.start();
    if (!ReadExtractFile(path, table, hooks).ok())
        return 1;
    std::printf("load rows=%zu columns=%zu ms=%lld peak_mb=%.1f\n", table.rowCount(), table.columnCount(),
                static_cast<long long>(timer.elapsed()), PeakMb());

    const std::atomic<bool> never{false};
    const struct {
        std::size_t column;
        const char* kind;
    } sorts[] = {{0, "date"}, {1, "text, 80 names"}, {5, "number"}, {6, "text, every value new"}, {7, "text, every value new"}};
    for (const auto& sort : sorts) {
        for (const bool descending : {false, true}) {
            timer.restart();
            const RowList rows = SortedRows(table, table.rowCount(), sort.column, descending, never);
            std::printf("sort column=%zu kind=\"%s\" descending=%d ms=%lld rows=%zu\n", sort.column, sort.kind, descending,
                        static_cast<long long>(timer.elapsed()), rows.size());
        }
    }
    std::printf("after sorting peak_mb=%.1f\n", PeakMb());

    // Typing into the filter box: the first key looks at every row, each next one only at the
    // rows the one before kept, as the window narrows.
    RowList all(table.rowCount());
    std::iota(all.begin(), all.end(), 0);
    const QStringList headings = {QStringLiteral("Date"), QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("Item"), QStringLiteral("Color"), QStringLiteral("Quantity"), QStringLiteral("Email"), QStringLiteral("Order"), QStringLiteral("Paid")};
    for (const char* typed : {"garden", "city:lyon", "ORDER 00012", "\xC3\xA9"}) {
        RowList from = all;
        RowFilter previous;
        const QString text = QString::fromUtf8(typed);
        for (int n = 1; n <= text.size(); ++n) {
            const RowFilter filter = ParseFilter(text.left(n), headings);
            if (filter.empty())
                continue;
            if (!(previous.empty() || Narrows(filter, previous)))
                from = all;
            timer.restart();
            RowList kept = FilterRows(table, from, filter, never);
            std::printf("filter typed=\"%s\" ms=%lld kept=%zu\n", text.left(n).toUtf8().constData(),
                        static_cast<long long>(timer.elapsed()), kept.size());
            from = std::move(kept);
            previous = filter;
        }
    }

    Headings names;
    for (int k = 0; k < headings.size(); ++k)
        names[static_cast<std::size_t>(k)] = headings[k].toStdString();
    const std::string out = "/tmp/table_view_bench." + std::to_string(::getpid());
    {
        WholeRecords records(table, path);
        const TableToWrite rows = TableInFileOrder(table, names, records);
        timer.restart();
        const Status csv = WriteCsvFile(out + ".csv", rows);
        std::printf("save csv ms=%lld %s\n", static_cast<long long>(timer.elapsed()), csv.ok() ? "ok" : csv.Text().c_str());
        timer.restart();
        const Status xlsx = WriteXlsxFile(out + ".xlsx", rows);
        std::printf("save xlsx ms=%lld %s\n", static_cast<long long>(timer.elapsed()), xlsx.ok() ? "ok" : xlsx.Text().c_str());
    }
    ::unlink((out + ".csv").c_str());
    ::unlink((out + ".xlsx").c_str());
    std::printf("file_mb=%.1f peak_mb=%.1f peak_per_file=%.2f\n", fileMb, PeakMb(), PeakMb() / fileMb);
    return 0;
}
