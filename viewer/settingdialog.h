#ifndef SETTINGDIALOG_H
#define SETTINGDIALOG_H

#include <QDialog>

namespace Ui {
class SettingDialog;
}

// The panel of camera controls. Every control drives its library function at once (no OK or
// Cancel); the main window sets cameraIndex and calls InitParameter() and InitWBGain() to show
// the camera's current values.
class SettingDialog : public QDialog {
    Q_OBJECT

  public:
    explicit SettingDialog(QWidget* parent = nullptr);
    ~SettingDialog() override;

    // Reads the camera's settings into the controls (and so writes the shown values back).
    void InitParameter();
    // Reads the white-balance gains into their sliders and labels.
    void InitWBGain();
    // Retranslates the form through the translator the application has installed.
    void switchLanguage();

    int cameraIndex = 0;

  private slots:
    void on_hsGamma_valueChanged(int value);
    void on_hsContrast_valueChanged(int value);
    void on_hsSaturation_valueChanged(int value);
    void on_hsBlackLevel_valueChanged(int value);
    void on_hsGain_valueChanged(int value);
    void on_hsExposure_valueChanged(int value);
    void on_hsAETarget_valueChanged(int value);
    void on_hsRedGain_valueChanged(int value);
    void on_hsGreenGain_valueChanged(int value);
    void on_hsBlueGain_valueChanged(int value);
    void on_hsFrameSpeed_valueChanged(int value);

    void on_chkEnhancement_toggled(bool checked);
    void on_chkAutoGain_toggled(bool checked);
    void on_chkAutoExposure_toggled(bool checked);
    void on_chkAntiFlicker_toggled(bool checked);
    void on_chkAWB_toggled(bool checked);
    void on_cbMirrorX_toggled(bool checked);
    void on_cbMirrorY_toggled(bool checked);
    void on_cbHighspeed_toggled(bool checked);

    void on_btnWB_clicked();
    void on_rbBilinear_clicked();
    void on_rbAdaptive_clicked();
    void on_rbHaminton_clicked();
    void on_rbCrop_clicked();
    void on_rbSkip_clicked();
    void on_rbBin_clicked();
    void on_rdParam0_clicked();
    void on_rdParam1_clicked();
    void on_btnSaveParam_clicked();
    void on_btnDefault_clicked();

  private:
    int sendWBGain();
    // Shows the camera's values again after a setter that failed (result not 0).
    void refreshOnFailure(int result);

    bool reading = false;  // InitParameter() or InitWBGain() is running

    Ui::SettingDialog* ui;
};

#endif  // SETTINGDIALOG_H
