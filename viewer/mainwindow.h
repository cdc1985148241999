// The viewer's main window: two views side by side, each fed by its own capture thread, with the
// camera and resolution boxes, zoom, snapshots, frame rates and the language switch.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

class AboutDialog;
class CaptureThread;
class IOControl;
class QComboBox;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class SettingDialog;

namespace Ui {
class MainWindow;
}

// One view: its thread, the scene it shows and its counters.
struct ViewState {
    CaptureThread* thread = nullptr;
    QGraphicsScene* scene = nullptr;
    QGraphicsPixmapItem* pixmapItem = nullptr;  // the picture shown now, null before the first
    int frameCount = 0;                         // frames shown since the last fps update
    int droppedCount = 0;                       // frames dropped as stale since then
    float fps = 0;                              // smoothed frame rate
    int cameraIndex = -1;                       // library camera index open in this view
};

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Frames this old (milliseconds) or older on arrival are dropped, not shown.
    static constexpr qint64 STALE_AGE_MS = 151;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    const ViewState& view(int id) const { return views[id]; }
    int currentView() const { return activeView; }
    int language() const { return languageState; }  // 1 English, 2 Chinese
    QGraphicsView* graphicsView(int id) const;
    QComboBox* deviceBox(int id) const { return deviceBoxes[id]; }
    QComboBox* resolutionBox(int id) const { return resolutionBoxes[id]; }
    QLabel* fpsText() const { return fpsLabel; }
    SettingDialog* settings() const { return settingDialog; }
    AboutDialog* about() const { return aboutDialog; }
    IOControl* ioControl() const { return ioDialog; }

    // Saves the picture the active view shows, in the format the suffix names (.bmp, .jpg,
    // .png); false when there is no picture or the file could not be written.
    bool saveImageTo(const QString& fileName);

    // Where the Chinese translation is looked for, in order: beside the program, the installed
    // data folder (as seen from the program, then as configured), lang/ under the working
    // directory.
    static QStringList translationFolders();

  signals:
    // A frame of view `id` has just been put on screen.
    void frameShown(int id);

  public slots:
    void process(int id, QImage img, unsigned char* buffer, qint64 timestamp);
    void openSetting();
    void openIOControl();
    void saveImage();
    void pauseVideo();
    void streamVideo();
    void updateFps();
    void aboutMe();
    void zoomIn();
    void zoomOut();
    void resetView();
    void switchlanguage();
    void resolutionChange(int index, int viewid);
    void deviceChange(int index, int viewid);
    void resolutionChange1(int index);
    void deviceChange1(int index);
    void resolutionChange2(int index);
    void deviceChange2(int index);
    void on_actionWindow_Switch_triggered();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void scaleActiveView(double factor);
    // Stops both threads, delivers the frames they still had queued, then frees both cameras.
    void shutDown();

    Ui::MainWindow* ui;
    ViewState views[2];
    int activeView = 0;
    int languageState = 1;
    QTimer* fpsTimer = nullptr;
    QLabel* fpsLabel = nullptr;
    QLabel* centreLabel = nullptr;
    QComboBox* deviceBoxes[2] = {};
    QComboBox* resolutionBoxes[2] = {};
    SettingDialog* settingDialog = nullptr;
    AboutDialog* aboutDialog = nullptr;
    IOControl* ioDialog = nullptr;
    QTranslator translator;  // installed while the Chinese texts are shown
    bool shutDownDone = false;
};
