// kestrune: the desktop program.

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/platform/qtplatform.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune"));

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
