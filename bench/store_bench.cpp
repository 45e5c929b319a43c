// SPDX-License-Identifier: GPL-3.0-or-later
// Responses into a form's database table through the form sink, as kestrune-cli parse --route
// and the window's Parse All write them: COUNT responses (default 1,000,000) into an SQLite file,
// and into PostgreSQL when a URI is given (its password from ~/.pgpass or PGPASSFILE).
// Run: build/bin/store_bench [COUNT] [postgresql://...]   (bench/run_store.sh starts a server)
//      build/bin/store_bench --keep DIR [COUNT [URI]]: the table (SQLite, or PostgreSQL at URI) and
//      kestrune.ini made in DIR and left there, a program folder for timing kestrune-cli table
//      --form Orders and View Form Data;
//      build/bin/store_bench --view DIR OUT: what View Form Data's worker does with DIR's table (read
//      row by row into the extract file OUT and its header file), timed, with the peak memory;
//      --view-held DIR OUT the same by the whole table held first, as it was done before.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "core/forms.h"
#include "intake/formdata.h"
#include "intake/formsink.h"
#include "intake/intake.h"

namespace {

using kestrune::FormSet;

struct Measured {
    double seconds = 0;
    std::size_t exported = 0, rows = 0;
};

Measured Run(const std::string& home, const std::string& database, std::size_t count)
{
    const std::string ini = home + "/kestrune.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[Form Orders]\r\nSubject=order\r\nDatabase=" << database
            << "\r\nField1=name\r\nField2=item\r\nField3=city\r\nField4=qty\r\nField5=note\r\n";
    }
    FormSet forms = kestrune::LoadForms(ini);
    if (forms.forms.size() != 1) {
        std::fprintf(stderr, "the form was refused: %s\n", forms.problems.empty() ? "" : forms.problems[0].c_str());
        std::exit(1);
    }
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    {
        kestrune::FormSink sink(forms, home + "/", ini, false);
        kestrune::ParsedResponse made;
        made.form = 0;
        for (const char* label : {"name", "item", "city", "qty", "note"})
            made.fields.fields.push_back({label, ""});
        made.head.from = "Web Form <form@example.org>";
        made.head.subject = "Order";
        made.head.received = "Thu, 17 Dec 2026 10:00:00 +0000";
        const auto tell = [&m](const kestrune::SinkResult& r) {
            if (r.outcome == kestrune::Outcome::Exported)
                ++m.exported;
            else if (r.outcome != kestrune::Outcome::Duplicate)
                std::fprintf(stderr, "not exported: %s\n", r.status.Text().c_str());
        };
        for (std::size_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            made.fields.fields[0].value = "Customer " + n;
            made.fields.fields[1].value = "Garden Chair " + n;
            made.fields.fields[2].value = "New York";
            made.fields.fields[3].value = std::to_string(i % 7);
            made.fields.fields[4].value = "50% off";
            made.head.messageId = n + "@bench.example.org";
            made.identity = "id:" + made.head.messageId;
            const kestrune::SinkResult r = sink.Take(made);
            if (!r.held)
                tell(r);
            for (const kestrune::SinkResult& settled : sink.Settle(false))
                tell(settled);
        }
        for (const kestrune::SinkResult& settled : sink.Settle(true))
            tell(settled);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kestrune::FormData data;
    kestrune::Status read = kestrune::OpenFormData(kestrune::LoadForms(ini).forms[0], home + "/", ini, {}, data);
    std::vector<std::string> row;
    while (read.ok() && data.rows->Next(row))
        ++m.rows;
    if (read.ok())
        read = data.rows->status();
    if (!read.ok())
        std::fprintf(stderr, "cannot read the table back: %s\n", read.Text().c_str());
    return m;
}

void Say(const char* engine, std::size_t count, const Measured& m, double goal)
{
    const double rate = m.seconds > 0 ? double(count) / m.seconds : 0;
    std::printf("%s: %zu responses in %.2f s, %.0f a second (goal %.0f: %s); %zu counted exported, %zu rows in the table\n",
                engine, count, m.seconds, rate, goal, rate >= goal ? "met" : "missed", m.exported, m.rows);
}

long PeakKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int View(const std::string& home, const std::string& out, bool held)
{
    const std::string ini = home + "/kestrune.ini";
    const kestrune::Form form = kestrune::LoadForms(ini).forms.at(0);
    const auto start = std::chrono::steady_clock::now();
    kestrune::Status s;
    std::size_t rows = 0;
    if (held) {
        kestrune::TableContents contents;
        s = kestrune::ReadFormData(form, home + "/", ini, {}, contents);
        std::string records, header;
        for (const std::vector<std::string>& row : contents.rows)
            kestrune::AppendFormDataRecord(records, row);
        for (const std::string& column : contents.columns)
            header.append(column).append("\r\n");
        std::ofstream(kestrune::HeaderFilePath(out), std::ios::binary) << header;
        std::ofstream(out, std::ios::binary) << records;
        rows = contents.rows.size();
    } else {
        kestrune::FormData data;
        s = kestrune::OpenFormData(form, home + "/", ini, {}, data);
        if (s.ok())
            s = kestrune::WriteFormDataFile(data, out, rows);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.Text().c_str());
        return 1;
    }
    std::printf("%s: %zu rows into %s in %.2f s, peak memory %ld MB\n", held ? "held" : "row by row", rows, out.c_str(),
                seconds, PeakKb() / 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && (std::string(argv[1]) == "--view" || std::string(argv[1]) == "--view-held"))
        return View(argv[2], argv[3], std::string(argv[1]) == "--view-held");
    if (argc > 2 && std::string(argv[1]) == "--keep") {
        const std::size_t count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1000000;
        const bool pg = argc > 4;
        const Measured kept = Run(argv[2], pg ? argv[4] : "bench.db", count);
        Say(pg ? "PostgreSQL" : "SQLite", count, kept, pg ? 20000 : 100000);
        return kept.exported != count || kept.rows != count;
    }
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    char home[] = "/tmp/kestrune-store-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    int status = 0;
    const Measured sqlite = Run(home, "bench.db", count);
    Say("SQLite", count, sqlite, 100000);
    status |= sqlite.exported != count || sqlite.rows != count;
    if (argc > 2) {
        const Measured pg = Run(home, argv[2], count);
        Say("PostgreSQL", count, pg, 20000);
        status |= pg.exported != count || pg.rows != count;
    }
    [[maybe_unused]] const int removed = std::system(("rm -rf " + std::string(home)).c_str());
    return status;
}
