// The about box.
#include "aboutdialog.h"

#include "ui_aboutdialog.h"

// Shows the about box built from its form; closing only hides it, so the owner can reuse it.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog) {
    ui->setupUi(this);
}

AboutDialog::~AboutDialog() {
    delete ui;
}

void AboutDialog::switchLanguage() {
    ui->retranslateUi(this);
}

void AboutDialog::on_closeBtn_clicked() {
    hide();
}
