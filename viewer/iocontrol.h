// The I/O control dialog: triggered capture, the software trigger, the strobe output and the GPIO
// lines of the active view's camera. A failed call shows the library's error in the dialog.
#pragma once

#include <QDialog>

namespace Ui {
class IOControl;
}

class IOControl : public QDialog {
    Q_OBJECT

  public:
    explicit IOControl(QWidget* parent = nullptr);
    ~IOControl() override;

    // The camera every call uses (-1: none); reads its I/O state into the controls.
    void setCameraIndex(int index);
    int cameraIndex() const { return index; }
    // The texts again through the translator the application has installed.
    void switchLanguage();

    // The text of a library error code, translated.
    static QString errorText(int code);

  private slots:
    void on_btnRefresh_clicked();
    void on_btnTrigger_clicked();
    void on_cbOut_clicked(bool checked);
    void on_cbTriggerMode_clicked(bool checked);
    void on_cbStrobePolarity_clicked(bool checked);
    void on_cbTriggerPolarity_clicked(bool checked);
    void on_cbEnableStrobe_clicked(bool checked);
    void on_btnTriggerShot_clicked();
    void on_sbLine_valueChanged(int line);

  private:
    // True when `result` is the library's success; otherwise shows what `call` failed with.
    bool succeeded(int result, const char* call);
    int lineMask() const;
    // Enables the controls the state read last allows, and says why the others are off.
    void updateControls();

    Ui::IOControl* ui;
    int index = -1;
    int snapMode = 0;  // 0 until read
    bool hasStrobe = false;
    bool strobeOn = false;
    int gpio = -1;    // the eight lines as read last; -1 unknown
    QString failure;  // the last failure shown, kept across a language switch
};
