// lumaview: shows the live pictures of up to two cameras side by side.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mainwindow.h"

namespace {

const char HELP[] =
    "usage: lumaview [Qt options such as -platform NAME]\n"
    "Shows the live pictures of up to two cameras side by side: pick a camera in a device\n"
    "box of the tool bar and press Play. The cameras are those that /etc/vexausb.conf\n"
    "lists (or the file that VEXAUSB_CONF names). It needs a display (DISPLAY or\n"
    "WAYLAND_DISPLAY); QT_QPA_PLATFORM=offscreen runs it without one, unseen.\n"
    "Example, on two emulated cameras:\n"
    "  vexasim-run --camera VXU3-500C --camera VXU2-130M -- lumaview\n";

// An environment variable counts only when it is not empty. For -platform its presence is enough;
// the name after it is left for Qt to judge.
bool has_display(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, which aborts without a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return std::fputs(HELP, stdout), 0;
    // Checked before QApplication is constructed, so that the user gets this message and exit
    // status 1 instead of an abort.
    if (!has_display(argc, argv)) {
        std::fputs(
            "lumaview: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a\n"
            "desktop session, over ssh -X, or under xvfb-run. lumaview --help says more.\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // Resources in a static library are not registered by themselves. This has to run before
    // MainWindow is built, because its constructor loads the window icon from them.
    Q_INIT_RESOURCE(lumaview);  // the icons live in the viewer's static library
    // Declared after app, so it is destroyed first, while Qt is still there for its widgets and
    // threads.
    MainWindow window;
    window.show();
    return app.exec();
}
