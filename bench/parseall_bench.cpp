// SPDX-License-Identifier: GPL-3.0-or-later
// Parse All in the window against kestrune-cli parse --export, over the same 10,000 e-mails (a
// Maildir), each into a fresh export file with its index.
// Run: QT_QPA_PLATFORM=offscreen build/bin/parseall_bench [COUNT] [CLI]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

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

// The desktop with its one question answered: the first export file.
class BenchPlatform : public kestrune::QtPlatform {
public:
    using QtPlatform::QtPlatform;
    int ChooseItem(const QString&, const QString&, const QStringList&) override { return 0; }
};

std::size_t Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string cli = argc > 2 ? argv[2] : QApplication::applicationDirPath().toStdString() + "/kestrune-cli";

    char home[] = "/tmp/kestrune-parseall-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("KESTRUNE_HOME", home, 1);
    {
        std::ofstream ini(std::string(home) + "/kestrune.ini", std::ios::binary);
        ini << "[SingleParse]\r\nStartField=item=\r\nDateOption=0\r\n";
    }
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

    // kestrune-cli: one process over the Maildir.
    QElapsedTimer timer;
    timer.start();
    const std::string command = "KESTRUNE_HOME=" + std::string(home) + " " + cli + " parse --export cli.txt " + maildir;
    if (std::system(command.c_str()) != 0)
        return 1;
    const qint64 cliMs = timer.elapsed();

    // The window: Parse All over the Open dialog's list of the same Maildir.
    kestrune::Mainmodule state;
    BenchPlatform platform;
    kestrune::MDIForm1 window(state, platform);
    window.show();
    kestrune::Singledisplay& parse = window.EnsureParseWindow();
    kestrune::Openfile& dialog = window.EnsureOpenDialog();
    if (!dialog.SetDirPath(QString::fromStdString(maildir)))
        return 1;
    int progressUpdates = 0;
    QString lastLabel;
    timer.restart();
    window.ParseAll();
    kestrune::ParseAllRun* run = window.ParseAllInProgress();
    if (!run)
        return 1;
    QTimer sample;  // how often the progress dialog's text changes
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (run->Progress() && run->Progress()->labelText() != lastLabel) {
            lastLabel = run->Progress()->labelText();
            ++progressUpdates;
        }
    });
    sample.start(10);
    QEventLoop loop;
    QObject::connect(run, &kestrune::ParseAllRun::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 windowMs = timer.elapsed();
    (void)parse;

    const std::size_t cliLines = Lines(std::string(home) + "/cli.txt");
    const std::size_t windowLines = Lines(std::string(home) + "/Export1.txt");
    std::printf("%d e-mails: kestrune-cli parse --export %lld ms (%zu records), Parse All in the window %lld ms "
                "(%zu records), window / cli %.2f; progress text changed %d times (%.1f a second)\n",
                count, static_cast<long long>(cliMs), cliLines, static_cast<long long>(windowMs), windowLines,
                cliMs > 0 ? double(windowMs) / double(cliMs) : 0.0, progressUpdates,
                windowMs > 0 ? progressUpdates * 1000.0 / double(windowMs) : 0.0);
    [[maybe_unused]] const int removed = std::system(("rm -rf " + std::string(home)).c_str());
    return cliLines == windowLines ? 0 : 1;
}
