#pragma once
// The window's components as its window description lays them out: banner,
// the three pages and their tab orders. The window inherits them, so the
// components keep their names on the window.

#include <QColor>
#include <QSize>
#include <array>
#include <cstddef>
#include <vector>

#include "settings/submission_record.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace kelvora {

class DatePicker;
class LinkLabel;

inline constexpr QSize kClientSize(510, 536);

class WindowComponents {
protected:
    // Creates every component as a child of `window`.
    void setupForm(QWidget* window);

    // The line edit of a settings key, by its place: field(kStoreKey),
    // field(filterKey(category)).
    QLineEdit* field(std::size_t settingsKey) const { return fields_[settingsKey]; }

    QLabel* bannerImage_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    std::vector<LinkLabel*> links_;  // MainPage, Settings, GETLog
    QTabWidget* pages_ = nullptr;
    QWidget* mainPage_ = nullptr;
    QWidget* settingsPage_ = nullptr;
    QWidget* logPage_ = nullptr;

    DatePicker* wwDBDateTimePicker1 = nullptr;
    DatePicker* wwDBDateTimePicker2 = nullptr;
    DatePicker* wwDBDateTimePicker3 = nullptr;
    QCheckBox* CheckBoxIGNORE = nullptr;
    QCheckBox* cbLock = nullptr;
    QPushButton* BitBtnGET = nullptr;
    QPushButton* BitBtnSEND = nullptr;
    QPushButton* BitBtnCLOSE = nullptr;
    QPushButton* BitBtnUPDATE = nullptr;
    QPushButton* BitBtnRETR = nullptr;
    QPushButton* BitBtnCONNECT = nullptr;
    QPlainTextEdit* Memo_Log = nullptr;
    QListWidget* ListBox_GETLog = nullptr;
    QPushButton* BitBtnUNSENT = nullptr;                  // beside RETRV, last in the log page's tab order
    std::array<QLineEdit*, kSettingsKeyCount> fields_{};  // at their keys' places in settingsKeys()
    std::vector<QLineEdit*> parameterFields_;             // edtDate .. edtOther

private:
    void createBanner(QWidget* window);
    QWidget* createMainPage();
    QWidget* createSettingsPage();
    QWidget* createLogPage();
    void setTabOrders();
};

// Sets the base (field background) colour of a widget.
void setBaseColour(QWidget* widget, const QColor& colour);

}  // namespace kelvora
