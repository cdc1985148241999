// The about box: the logo and a line about the program.
#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Sets the texts again through the translator the application has installed.
    void switchLanguage();

  private slots:
    void on_closeBtn_clicked();

  private:
    Ui::AboutDialog* ui;
};
