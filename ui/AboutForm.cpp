/*
 * Builds the About box's widgets, then hands the finished form to ApplyFormSettings.
 */
#include "ui/AboutForm.h"

#include "ui/QtApplication.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    setupUi(this);
    ApplyFormSettings(*this);
}
