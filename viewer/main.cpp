// lumaview: shows the live pictures of up to two cameras side by side.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
