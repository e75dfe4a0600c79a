/*
 * Builds every widget of the window at fixed positions: a banner with the version and three link
 * labels, above a tab widget holding the main, settings and log pages. Each page is an
 * AnchoredPage of kPageSize, and place() puts each child at a given rectangle with the anchors
 * passed. The line edit of each settings key is stored in fields_ at that key's place, which
 * field() reads. setTabOrders runs last because it chains widgets from all three pages.
 */
#include "app/window_components.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/anchored_page.h"
#include "app/banner.h"
#include "app/date_picker.h"
#include "app/kelvora_version.h"
#include "app/latin1.h"
#include "settings/submission_record.h"

namespace kelvora {

namespace {

// The pages fill the client area below the banner: 536 pixels minus the banner height.
constexpr QSize kPageSize(510, 536 - kBannerHeight);
// This is the height of the boxed band at the top of the main and log pages; widgets below the
// band start from it.
constexpr int kBandHeight = 97;
// The activity log's height at the foot of the main page.
constexpr int kLogHeight = 112;
// The background of the filter-criteria fields.
const QColor kLightYellow(255, 255, 128);

// When there is a buddy, the label is linked to it and the buddy takes the label's text as its
// accessible name, so the field is named by its label.
QLabel* label(const QString& text, QWidget* buddy = nullptr) {
    auto* l = new QLabel(text);
    if (buddy) {
        l->setBuddy(buddy);
        buddy->setAccessibleName(text);
    }
    return l;
}

QLineEdit* lineEdit(std::string_view name) {
    auto* e = new QLineEdit;
    // The object name comes from the key's windowField, read as Latin-1 bytes.
    e->setObjectName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    return e;
}

}  // namespace

// Only the Base role of the widget's current palette changes; its other colours stay as they are.
void setBaseColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, colour);
    widget->setPalette(p);
}

void WindowComponents::setupForm(QWidget* window) {
    createBanner(window);
    pages_ = new QTabWidget(window);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    pages_->setDocumentMode(true);
    // The tab widget spans the full client width and starts right under the banner, with
    // kPageSize's height.
    pages_->setGeometry(0, kBannerHeight, kClientSize.width(), kPageSize.height());
    mainPage_ = createMainPage();
    settingsPage_ = createSettingsPage();
    logPage_ = createLogPage();
    pages_->addTab(mainPage_, QStringLiteral("MainPage"));
    pages_->addTab(settingsPage_, QStringLiteral("Settings"));
    pages_->addTab(logPage_, QStringLiteral("GETLog"));
    // Tab orders come last, once every widget they chain exists.
    setTabOrders();
}

void WindowComponents::createBanner(QWidget* window) {
    bannerImage_ = new QLabel(window);
    bannerImage_->setObjectName(QStringLiteral("ImageBanner"));
    // The pixmap is shown at its own size from the top-left corner, not stretched to the label.
    bannerImage_->setPixmap(bannerBitmap());
    bannerImage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bannerImage_->setScaledContents(false);
    bannerImage_->setGeometry(0, 0, kClientSize.width(), kBannerHeight);

    // KELVORA_VERSION must be a string literal, since it is joined to "v" at compile time.
    versionLabel_ = new QLabel(QStringLiteral("v" KELVORA_VERSION), window);
    versionLabel_->setObjectName(QStringLiteral("LabelVersion"));
    versionLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    versionLabel_->setGeometry(8, 10, 80, 16);

    const char* names[] = {"MainPage", "Settings", "GETLog"};
    int x = 300;
    // The links run left to right from x 300, each followed by its width plus an 18-pixel gap;
    // adjustSize sets the width first. With widths 60 and 50, the links sit at 300, 378 and 446.
    for (int i = 0; i < 3; ++i) {
        auto* link = new LinkLabel(QString::fromLatin1(names[i]), window);
        link->setObjectName(QStringLiteral("LabelTab%1").arg(i + 1));
        // The links can take focus by Tab but not by a click.
        link->setFocusPolicy(Qt::TabFocus);
        link->adjustSize();
        link->move(x, 10);
        x += link->width() + 18;
        links_.push_back(link);
    }
}

QWidget* WindowComponents::createMainPage() {
    auto* page = new AnchoredPage(kPageSize);
    page->setObjectName(QStringLiteral("TabSheetMain"));

    auto* band = new QFrame;
    band->setObjectName(QStringLiteral("PanelSalesDate"));
    band->setFrameShape(QFrame::Box);
    // A box frame across the full page width lies behind the date controls and buttons; only Right
    // is passed as its anchor.
    page->place(band, {0, 0, kPageSize.width(), kBandHeight}, Anchor::Right);

    wwDBDateTimePicker1 = new DatePicker;
    wwDBDateTimePicker1->setObjectName(QStringLiteral("wwDBDateTimePicker1"));
    page->place(label(QStringLiteral("Sales Date"), wwDBDateTimePicker1), {12, 8, 120, 16});
    page->place(wwDBDateTimePicker1, {12, 26, 121, 22});
    CheckBoxIGNORE = new QCheckBox(QStringLiteral("Ignore date found"));
    CheckBoxIGNORE->setObjectName(QStringLiteral("CheckBoxIGNORE"));
    CheckBoxIGNORE->setAccessibleName(CheckBoxIGNORE->text());
    page->place(CheckBoxIGNORE, {148, 28, 160, 18});
    BitBtnGET = new QPushButton(QStringLiteral("GET Sales"));
    BitBtnGET->setObjectName(QStringLiteral("BitBtnGET"));
    page->place(BitBtnGET, {12, 56, 121, 30});

    // The seven parameter fields: submission fields 4..10.
    int y = kBandHeight + 8;
    const auto& record = submissionFields();
    for (std::size_t i = kFirstParameterField; i < record.size(); ++i, y += 26) {
        QLineEdit* e = lineEdit(record[i].windowField);
        // Each edit is stored twice: under its settings key for field(), and in order in
        // parameterFields_ for the tab chain and the views built from it.
        fields_[submissionFieldKey(i)] = e;
        parameterFields_.push_back(e);
        page->place(label(fromLatin1(std::string(record[i].label)), e), {12, y + 3, 128, 16});
        page->place(e, {144, y, 340, 21});
    }
    // y has already gone past the last row in the loop, so the buttons sit 4 pixels below that
    // row's top plus one row step.
    BitBtnSEND = new QPushButton(QStringLiteral("SEND"));
    BitBtnSEND->setObjectName(QStringLiteral("BitBtnSEND"));
    page->place(BitBtnSEND, {144, y + 4, 121, 30});
    BitBtnCLOSE = new QPushButton(QStringLiteral("Close"));
    BitBtnCLOSE->setObjectName(QStringLiteral("BitBtnCLOSE"));
    page->place(BitBtnCLOSE, {273, y + 4, 121, 30});

    Memo_Log = new QPlainTextEdit;
    Memo_Log->setObjectName(QStringLiteral("Memo_Log"));
    Memo_Log->setAccessibleName(QStringLiteral("Activity log"));
    Memo_Log->setFrameShape(QFrame::NoFrame);
    // The log has no frame, no wrapping and no scroll bars, and Tab moves focus on instead of
    // typing a tab character.
    Memo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo_Log->setTabChangesFocus(true);
    // The log sits at the page foot, kLogHeight tall, with Right and Bottom anchors.
    page->place(Memo_Log, {0, kPageSize.height() - kLogHeight, kPageSize.width(), kLogHeight},
                Anchor::Right | Anchor::Bottom);
    return page;
}

QWidget* WindowComponents::createSettingsPage() {
    auto* page = new AnchoredPage(kPageSize);
    page->setObjectName(QStringLiteral("TabSheetSettings"));

    // One settings row: the key that indexes settingsKeys() and fields_, the label text and the
    // edit's width in pixels.
    struct Row {
        std::size_t key;
        const char* label;
        int width;
    };
    // The first three submission fields come first, then the sales file and the store code, one
    // row every 26 pixels from y 8.
    const Row rows[] = {
        {submissionFieldKey(0), "Webservice URL", 270}, {submissionFieldKey(1), "UserName", 200},
        {submissionFieldKey(2), "Password", 200},       {kSalesFileKey, "- FDB Sales File", 270},
        {kStoreKey, "- Sales Location Code", 60},
    };
    int y = 8;
    for (const Row& row : rows) {
        // The key gives the edit its object name from settingsKeys() and its place in fields_.
        QLineEdit* e = lineEdit(settingsKeys()[row.key].windowField);
        fields_[row.key] = e;
        page->place(label(QString::fromLatin1(row.label), e), {12, y + 3, 130, 16});
        page->place(e, {146, y, row.width, 21});
        y += 26;
    }
    BitBtnUPDATE = new QPushButton(QStringLiteral("UPDATE"));
    BitBtnUPDATE->setObjectName(QStringLiteral("BitBtnUPDATE"));
    page->place(BitBtnUPDATE, {424, 6, 78, 25});
    // The connect operation has no control the operator can reach.
    BitBtnCONNECT = new QPushButton(QStringLiteral("CONNECT"));
    BitBtnCONNECT->setObjectName(QStringLiteral("BitBtnCONNECT"));
    page->place(BitBtnCONNECT, {424, 34, 78, 25});
    BitBtnCONNECT->hide();

    // A bold heading sits 4 pixels below the row after the last settings row, and the filter rows
    // begin one row step further down.
    auto* heading = new QLabel(QStringLiteral("- Filter Criteria"));
    heading->setObjectName(QStringLiteral("LabelFilterCriteria"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    page->place(heading, {12, y + 4, 200, 16});
    y += 26;
    // Each payment category gets one light-yellow edit, stored under filterKey(i), with its own
    // label.
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        const PaymentCategory& c = paymentCategories()[i];
        QLineEdit* e = lineEdit(c.filterField);
        fields_[filterKey(i)] = e;
        setBaseColour(e, kLightYellow);
        page->place(label(fromLatin1(std::string(c.label)), e), {12, y + 3, 130, 16});
        page->place(e, {146, y, 356, 21});
        y += 26;
    }
    // The lock box goes 10 pixels below the row after the last filter field.
    cbLock = new QCheckBox(QStringLiteral("Lock Kelvora"));
    cbLock->setObjectName(QStringLiteral("cbLock"));
    cbLock->setAccessibleName(cbLock->text());
    page->place(cbLock, {12, y + 10, 140, 18});
    return page;
}

QWidget* WindowComponents::createLogPage() {
    auto* page = new AnchoredPage(kPageSize);
    page->setObjectName(QStringLiteral("TabSheetLog"));
    auto* band = new QFrame;
    band->setObjectName(QStringLiteral("PanelLogRange"));
    band->setFrameShape(QFrame::Box);
    // The same full-width band as on the main page, behind the date range and the two buttons.
    page->place(band, {0, 0, kPageSize.width(), kBandHeight}, Anchor::Right);

    wwDBDateTimePicker2 = new DatePicker;
    wwDBDateTimePicker2->setObjectName(QStringLiteral("wwDBDateTimePicker2"));
    wwDBDateTimePicker3 = new DatePicker;
    wwDBDateTimePicker3->setObjectName(QStringLiteral("wwDBDateTimePicker3"));
    page->place(label(QStringLiteral("Kelvora Date From"), wwDBDateTimePicker2), {12, 4, 140, 16});
    page->place(wwDBDateTimePicker2, {12, 21, 121, 22});
    page->place(label(QStringLiteral("Kelvora Date To"), wwDBDateTimePicker3), {12, 48, 140, 16});
    page->place(wwDBDateTimePicker3, {12, 65, 121, 22});
    BitBtnRETR = new QPushButton(QStringLiteral("RETRV"));
    BitBtnRETR->setObjectName(QStringLiteral("BitBtnRETR"));
    // RETRV sits at x 400 and Unsent days to its left at x 292, on the same line.
    page->place(BitBtnRETR, {400, 33, 100, 30});
    BitBtnUNSENT = new QPushButton(QStringLiteral("Unsent days"));
    BitBtnUNSENT->setObjectName(QStringLiteral("BitBtnUNSENT"));
    BitBtnUNSENT->setAccessibleName(BitBtnUNSENT->text());
    page->place(BitBtnUNSENT, {292, 33, 100, 30});

    ListBox_GETLog = new QListWidget;
    ListBox_GETLog->setObjectName(QStringLiteral("ListBox_GETLog"));
    ListBox_GETLog->setAccessibleName(QStringLiteral("GETLog"));
    ListBox_GETLog->setFrameShape(QFrame::NoFrame);
    // Asks for Tahoma 10 bold; the sans-serif hint lets Qt pick a similar font where Tahoma is
    // missing.
    QFont tahoma(QStringLiteral("Tahoma"), 10);
    tahoma.setStyleHint(QFont::SansSerif);
    tahoma.setBold(true);
    ListBox_GETLog->setFont(tahoma);
    // Every line has the listing's one layout, so one row's size serves for
    // all: laying out a long journal then needs no text measuring per row.
    ListBox_GETLog->setUniformItemSizes(true);
    // The list fills the page below the band, taking Right, Bottom and TopFixed as its anchors.
    page->place(ListBox_GETLog, {0, kBandHeight, kPageSize.width(), kPageSize.height() - kBandHeight},
                Anchor::Right | Anchor::Bottom | Anchor::TopFixed);
    return page;
}

void WindowComponents::setTabOrders() {
    // Links each widget to the next in the given order; a list of one widget or none sets nothing.
    auto chain = [](const std::vector<QWidget*>& order) {
        for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    };
    // Main page order: date, GET, the parameter fields in order, SEND, Close, the log, and the
    // Ignore check box last even though it sits beside the date.
    std::vector<QWidget*> main{wwDBDateTimePicker1, BitBtnGET};
    for (QLineEdit* e : parameterFields_) main.push_back(e);
    main.insert(main.end(), {BitBtnSEND, BitBtnCLOSE, Memo_Log, CheckBoxIGNORE});
    chain(main);

    std::vector<QWidget*> settings;
    // Settings order: the submission fields before kFirstParameterField, sales file, store,
    // UPDATE, then the filters and the lock box. The hidden CONNECT is left out.
    for (std::size_t i = 0; i < kFirstParameterField; ++i) settings.push_back(field(submissionFieldKey(i)));
    settings.insert(settings.end(), {field(kSalesFileKey), field(kStoreKey), BitBtnUPDATE});
    for (std::size_t i = 0; i < kCategoryCount; ++i) settings.push_back(field(filterKey(i)));
    settings.push_back(cbLock);
    chain(settings);

    // Unsent days comes after the list, although it sits left of RETRV.
    chain({wwDBDateTimePicker2, wwDBDateTimePicker3, BitBtnRETR, ListBox_GETLog, BitBtnUNSENT});
}

}  // namespace kelvora
