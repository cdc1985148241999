// lumaview: shows the live pictures of up to two cameras side by side.
#include <QApplication>

#include "mainwindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(lumaview);  // the icons live in the viewer's static library
    MainWindow window;
    window.show();
    return app.exec();
}
