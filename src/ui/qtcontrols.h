#pragma once

// The Qt objects behind the widgets, for code that knows it runs over Qt: the tests.

#include "ui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace tracetext {

QWidget* Native(const TForm* Form);
QWidget* Native(const TControl* Control);
QLineEdit* Native(const TEdit* Control);
QPushButton* Native(const TButton* Control);
QLabel* Native(const TLabel* Control);
QComboBox* Native(const TComboBox* Control);
QCheckBox* Native(const TCheckBox* Control);

// The window's font: "MS Sans Serif" 8 point, or a sans-serif of like metrics where it is missing.
QFont WindowFont();

} // namespace tracetext
