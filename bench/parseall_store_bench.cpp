// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Parse All "By form" over the same COUNT e-mails (a Maildir, default 10,000): into
// the form's export file, then into its SQLite database instead, each fresh. Goal: the database
// within 1.5 times the export file.
// Run: QT_QPA_PLATFORM=offscreen build/bin/parseall_store_bench [COUNT]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/commands/parseall.h"
#include "app/dialogs/openfile.h"
#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/platform/qtplatform.h"
#include "app/singledisplay.h"

namespace {

// The desktop with its one question answered: "By form" (after Export1, 2 and 3).
class BenchPlatform : public kestrune::QtPlatform {
public:
    using QtPlatform::QtPlatform;
    int ChooseItem(const QString&, const QString&, const QStringList&) override { return 3; }
};

qint64 ParseAll(const std::string& home, const std::string& target, const std::string& maildir)
{
    {
        std::ofstream ini(home + "/kestrune.ini", std::ios::binary);
        ini << "[SingleParse]\r\nStartField=item=\r\nDateOption=0\r\n\r\n[Form Orders]\r\nSubject=order\r\n"
               "StartField=\r\n" << target << "\r\nField1=item\r\nField2=city\r\nField3=qty\r\nField4=note\r\nField5=color\r\n";
    }
    kestrune::Mainmodule state;
    BenchPlatform platform;
    kestrune::MDIForm1 window(state, platform);
    window.show();
    window.EnsureParseWindow();
    kestrune::Openfile& dialog = window.EnsureOpenDialog();
    if (!dialog.SetDirPath(QString::fromStdString(maildir)))
        std::exit(1);
    QElapsedTimer timer;
    timer.start();
    window.ParseAll();
    kestrune::ParseAllRun* run = window.ParseAllInProgress();
    if (!run)
        std::exit(1);
    QEventLoop loop;
    QObject::connect(run, &kestrune::ParseAllRun::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return timer.elapsed();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    char home[] = "/tmp/kestrune-parseall-store-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("KESTRUNE_HOME", home, 1);
    const std::string maildir = std::string(home) + "/mail";
    for (const char* sub : {"", "/cur", "/new", "/tmp"})
        ::mkdir((maildir + sub).c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/cur/%010d.M%d.bench:2,S", 1700000000 + i, i);
        std::ofstream out(maildir + name, std::ios::binary);
        out << "From: Web Form <form@example.org>\r\nTo: shop@example.org\r\nSubject: Order " << i
            << "\r\nMessage-ID: <" << i << "@bench.example.org>\r\n\r\nitem=Garden+Chair+" << i
            << "&city=New%20York&qty=" << i % 7 << "&note=50%25+off&color=red&color=blue\r\n";
    }
    const qint64 fileMs = ParseAll(home, "Export=Orders.txt", maildir);
    const qint64 databaseMs = ParseAll(home, "Database=orders.db", maildir);
    const double ratio = fileMs > 0 ? double(databaseMs) / double(fileMs) : 0.0;
    std::printf("%d e-mails, Parse All by form: into the export file %lld ms, into the SQLite database %lld ms, "
                "database / file %.2f (goal 1.5: %s)\n",
                count, static_cast<long long>(fileMs), static_cast<long long>(databaseMs), ratio,
                ratio <= 1.5 ? "met" : "missed");
    [[maybe_unused]] const int removed = std::system(("rm -rf " + std::string(home)).c_str());
    return 0;
}
