// SPDX-License-Identifier: GPL-3.0-or-later
// kestrune: the desktop program.

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/platform/qtplatform.h"
#include "app/platform/runtimedir.h"
#include "core/appinfo.h"

namespace {

constexpr const char* kHelp = R"(Usage: kestrune [FILE]

Kestrune Lite turns the responses of web forms that arrive by e-mail ("mailto" forms) into an
aligned listing to read and a comma-delimited record to collect in export files.

FILE, an e-mail message, mbox mailbox or text file, is loaded into the parse window at the
start. The whole command line names the one file, so a name with spaces needs no quotes.
The help file (F1) tells the rest; kestrune-cli does the same work in batch.

Options:
  --help     show this help and end
  --version  show the version and end
)";

// --help and --version are answered before Qt starts, so they need no display.
bool AnsweredAlone(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h")
        std::fputs(kHelp, stdout);
    else if (arg == "--version")
        std::printf("kestrune %s\n%s %s\n", std::string(kestrune::kVersion).c_str(), std::string(kestrune::kAppTitle).c_str(),
                    std::string(kestrune::kAppDate).c_str());
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnsweredAlone(argc, argv))
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    kestrune::PrepareRuntimeDir();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kestrune::kAppId.data(), static_cast<int>(kestrune::kAppId.size())));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrune.svg")));

    kestrune::Mainmodule state;
    // The whole command line, without its surrounding spaces, names the e-mail file to load.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    state.CommandLine = kestrune::CommandLinePath(words);

    kestrune::QtPlatform platform;
    kestrune::MDIForm1 window(state, platform);
    platform.setParentWindow(&window);
    // Maximised; the size is set as well for a display without a window manager to maximise it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.resize(screen->availableGeometry().size());
    window.showMaximized();
    // The first activation runs even where the window manager never activates the window.
    QTimer::singleShot(0, &window, &kestrune::MDIForm1::Activate);
    return app.exec();
}
