// The floor of a start: a plain Qt window of the program's size and no content, shown as soon
// as it can be, for bench/startup.sh to time beside the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("\"Velmora\" - bare window");
    window.setFixedSize(638, 408);
    window.show();
    return application.exec();
}
