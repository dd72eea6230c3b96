// The main window: its construction and start-up, the settings, the presets and the exit button.
#include "tform1.h"

#include "desktop.h"
#include "errorreport.h"
#include "ghostscript/ghostscript.h"
#include "list/sizetext.h"
#include "settings/inifile.h"
#include "settings/settings.h"

#include <QDir>
#include <QMenu>

using namespace tarvelo;

namespace {

const QString ghostscriptMissingText = QStringLiteral(
    "Ghostscriptがインストールされていません。\nマニュアルを参考にインストールを行ってください。");

// Captions are made smaller to fit, but never smaller than this.
constexpr qreal smallestPointSize = 6;

// Selects an item by index; -1 clears the selection and any other value is ignored.
void applyItemIndex(QComboBox *box, int index)
{
    if (index >= -1 && index < box->count())
        box->setCurrentIndex(index);
}

// Labels grow with their text; one that would run into the box beside it grows leftwards, and
// one that would then touch the panel's frame is drawn a little smaller.
void fitLabelBeside(QLabel *label, const QWidget *box)
{
    constexpr int gap = 2;
    const int leftmost = label->parentWidget()->contentsRect().left() + gap;
    const int designedX = label->x();
    QFont font = label->font();
    for (;;) {
        label->adjustSize();
        label->move(std::min(designedX, box->x() - gap - label->width()), label->y());
        if (label->x() >= leftmost || font.pointSizeF() <= smallestPointSize)
            return;
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label->setFont(font);
    }
}

// A centred one-line caption that would be cut, or whose text would slip under a child
// covering the caption's left part (the drop picture), is drawn a little smaller instead.
void shrinkFontToFit(QLabel *label, int coveredLeftWidth = 0)
{
    const QString text = label->text();
    const QString leadingBlanks = text.left(text.size() - QStringView(text).trimmed().size());
    const int available = label->contentsRect().width();
    const auto fits = [&](const QFont &font) {
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(text);
        const int textLeft = (available - textWidth) / 2 + metrics.horizontalAdvance(leadingBlanks);
        return textWidth <= available && textLeft >= coveredLeftWidth;
    };
    QFont font = label->font();
    while (!fits(font) && font.pointSizeF() > smallestPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

} // namespace

SystemContext SystemContext::fromProcess()
{
    return {processSettingsFilePath(), qEnvironmentVariable("PATH"), QDir::toNativeSeparators(QDir::currentPath()),
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath())};
}

TForm1::TForm1(const SystemContext &context, Desktop &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      FContext(context),
      FDesktop(desktop),
      FFileList(platformPathCase()),
      PopupMenu1(new QMenu(this)),
      FThousandsSeparator(thousandsSeparatorOf(QLocale::system()))
{
    preferJapaneseFont();
    setupUi(this);
    fitTextsToTheirPlaces();
    setFixedSize(size());
    move(455, 268);
    // Files are dragged in from a file manager, which keeps the focus: the rows' paths must
    // show on hovering all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    FFileList.setThousandsSeparator(FThousandsSeparator);
    setUpGrid();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
}

// Without a Japanese face first, kanji may be drawn from a Chinese variant of the font.
void TForm1::preferJapaneseFont()
{
    QFont japanese = font();
    japanese.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Yu Gothic UI"),
                          QStringLiteral("Meiryo UI"), japanese.family()});
    setFont(japanese);
}

// The stored sizes suit the designer's font; the fonts on this desktop may be wider.
void TForm1::fitTextsToTheirPlaces()
{
    fitLabelBeside(Label1, ComboBox1);
    fitLabelBeside(Label3, Edit2);
    fitLabelBeside(Label4, ComboBox2);
    CheckBox1->adjustSize();
    shrinkFontToFit(Panel5);
    shrinkFontToFit(Panel6, Image1->geometry().right() + 1);
    shrinkFontToFit(Panel7);
}

void TForm1::connectHandlers()
{
    connect(Button2, &QPushButton::clicked, this, [this] { runReportingErrors([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { runReportingErrors([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { runReportingErrors([this] { Button4Click(); }); });
    connect(MenuItem1, &QAction::triggered, this, [this] { runReportingErrors([this] { MenuItem1Click(); }); });
    // The grid reports the point in its viewport, below the header.
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(position)); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool checked) { FDeleteSource.store(checked); });
    // However rows leave the list, a job whose row is gone must not start.
    connect(&FFileList, &QAbstractItemModel::rowsRemoved, this, &TForm1::dropJobsOfRemovedRows);
    connect(&FFileList, &QAbstractItemModel::modelReset, this, &TForm1::dropJobsOfRemovedRows);
    // A list that changes may have files to compress again.
    for (const auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&FFileList, change, this, &TForm1::updateStartButton);
    connect(&FFileList, &QAbstractItemModel::modelReset, this, &TForm1::updateStartButton);
    connect(&FProgressTimer, &QTimer::timeout, this, &TForm1::showPageProgress);
    // activated, unlike currentIndexChanged, fires only for the user's own choice.
    connect(ComboBox1, &QComboBox::activated, this, [this] { runReportingErrors([this] { ComboBox1Change(); }); });
}

void TForm1::FormCreate()
{
    Ini_Read();
    setAcceptDrops(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setColumnWidths();
    FFileList.setHeaderTexts({QStringLiteral("ファイル名"), QStringLiteral("現サイズ"), QStringLiteral("圧縮サイズ")});
    if (!GhostscriptExists()) {
        // The window is not shown yet, so the warning stands on its own.
        FDesktop.showMessage(nullptr, QMessageBox::Critical, QStringLiteral("Tarvelo"), ghostscriptMissingText);
    }
    updateStartButton();
}

void TForm1::Ini_Read()
{
    WindowSettings settings;
    try {
        settings = readWindowSettings(IniDocument::load(FContext.settingsFile));
    } catch (const std::exception &) {
        // An unreadable file must not stop the window from opening: the defaults apply.
    }
    applyItemIndex(ComboBox1, settings.presetIndex);
    applyItemIndex(ComboBox2, settings.threadLimitIndex);
    CheckBox1->setChecked(settings.deleteSource);
    FDeleteSource.store(settings.deleteSource);
    showExpectedRatio();
}

void TForm1::Ini_Write()
{
    // Loading first carries every other line of the file over; an unreadable file throws
    // here rather than being replaced by the three entries alone.
    IniDocument document = IniDocument::load(FContext.settingsFile);
    writeWindowSettings(document, {ComboBox1->currentIndex(), ComboBox2->currentIndex(), CheckBox1->isChecked()});
    document.save(FContext.settingsFile);
}

void TForm1::Button3Click()
{
    if (!mayEndBatchToExit())
        return;
    Ini_Write();
    QCoreApplication::quit();
}

void TForm1::ComboBox1Change()
{
    showExpectedRatio();
}

void TForm1::showExpectedRatio()
{
    if (const QualityPreset *preset = presetAt(ComboBox1->currentIndex()))
        Edit1->setText(QString::fromUtf16(preset->expectedRatio));
}

bool TForm1::GhostscriptExists()
{
    FGhostscriptPath = findGhostscript(FContext.pathVariable, FContext.currentDirectory, FContext.programFolder,
                                       currentGhostscriptPlatform(), isExistingFile);
    return !FGhostscriptPath.isEmpty();
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange) {
        FThousandsSeparator = thousandsSeparatorOf(QLocale::system());
        FFileList.setThousandsSeparator(FThousandsSeparator);
    }
    QWidget::changeEvent(event);
}

