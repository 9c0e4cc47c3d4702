/*
 * Builds the audio extraction page once and from then on only redraws it from its model. The three
 * build functions that follow the header create the source picker, the format row and a stack of
 * status pages; clicks, Return and drops are passed to the model, which answers with change
 * signals that all lead to refresh(). refresh() reads the model's whole state each time, so no
 * widget keeps a state of its own that could drift from it, apart from the drop highlight. The
 * status pages are addressed by index, so the order in which they are built and the switch in
 * refresh() must agree. The small classes and functions at the top draw the icons and shorten long
 * names.
 */
#include "ExtractorView.h"

#include "audio/AudioFormat.h"
#include "audio/ExtractionModel.h"
#include "audio/VideoFormat.h"
#include "platform/FileReveal.h"
#include "ui/widgets/Accent.h"
#include "ui/widgets/SheetKeys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Colours shapes only: the header tile, the icons, and the picker's outline and highlight. Outcome
// texts take green, orange or the secondary colour instead.
const QColor teal(48, 176, 199);
// Dark enough to read at 4.5:1 as text on the window.
const QColor green(0x17, 0x6a, 0x2e);
const QColor orange(0x8f, 0x52, 0x00);

// Secondary text borrows the palette's placeholder role, the one ProgramStyle::polish() replaces
// with a readable colour.
QColor secondaryColor(const QWidget *widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

// QLabel paints its text with the WindowText role, so the secondary colour is copied into that
// role of the label's own palette. The copy is made once, at the call.
void makeSecondary(QLabel *label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(label));
    label->setPalette(palette);
}

// A `pointSize` of 0 or less keeps the widget's current size and changes the weight alone.
void applyFont(QWidget *widget, qreal pointSize, QFont::Weight weight) {
    QFont font = widget->font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setWeight(weight);
    widget->setFont(font);
}

QLabel *plainLabel(const QString &text, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // file names and messages are data, never markup
    label->setObjectName(QLatin1String(name));
    return label;
}

// Icons drawn here, standing in for the platform's symbols.
enum class Symbol { waveform, film, filmFill, checkmark, exclamation, minus, reveal };

// Draws in logical units on a pixmap with twice as many pixels each way, so the icon stays sharp
// on a high-density screen. A size of 16 gives 32x32 pixels, while the coordinates below still run
// from 0 to 16. The proportions are fractions of `size` or of `box`, so one drawing serves every
// size used here.
QPixmap symbol(Symbol kind, int size, const QColor &color) {
    const qreal ratio = 2.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit is left free on each side, so that the strokes, which are centred on their path,
    // are not cut off at the edge.
    const QRectF box(1, 1, size - 2, size - 2);
    // The stroke grows with the icon but never falls below 1.5: size 25 gives about 2.1, while
    // sizes 12 and 16 both get 1.5.
    QPen pen(color, qMax(1.5, size / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
    case Symbol::waveform: {
        p.setPen(pen);
        const qreal heights[] = {0.3, 0.6, 0.9, 0.5, 0.75, 0.35, 0.55};
        // Seven bars on eight steps leave one step free at either end. For size 25 the box is 23
        // wide and the step 2.875, so the bars stand from x = 3.875 to 21.125. Each is drawn half
        // up and half down from the middle line.
        const qreal step = box.width() / 8;
        for (int i = 0; i < 7; ++i) {
            const qreal x = box.left() + step * (i + 1);
            const qreal h = box.height() * heights[i] / 2;
            p.drawLine(QPointF(x, box.center().y() - h), QPointF(x, box.center().y() + h));
        }
        break;
    }
    case Symbol::film:
    case Symbol::filmFill: {
        const QRectF frame = box.adjusted(size * 0.1, size * 0.05, -size * 0.1, -size * 0.05);
        p.setPen(pen);
        if (kind == Symbol::filmFill)
            p.setBrush(color);
        p.drawRoundedRect(frame, size * 0.1, size * 0.1);
        p.setPen(Qt::NoPen);
        // The perforations must stand out from what is under them: white on the filled frame, the
        // icon's colour on the empty one.
        p.setBrush(kind == Symbol::filmFill ? QColor(Qt::white) : color);
        for (int i = 0; i < 4; ++i) {
            // The four holes start at 0.12, 0.34, 0.56 and 0.78 of the frame's height. Both
            // columns keep 0.06 of the size from their edge: on the right the offset is 0.16
            // because the hole's own width of 0.1 is included.
            const qreal y = frame.top() + frame.height() * (0.12 + i * 0.22);
            p.drawRect(QRectF(frame.left() + size * 0.06, y, size * 0.1, size * 0.1));
            p.drawRect(QRectF(frame.right() - size * 0.16, y, size * 0.1, size * 0.1));
        }
        break;
    }
    case Symbol::checkmark:
    case Symbol::exclamation: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(box);
        QPen mark(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        if (kind == Symbol::checkmark) {
            QPainterPath path;
            path.moveTo(box.left() + size * 0.28, box.center().y());
            path.lineTo(box.left() + size * 0.44, box.top() + size * 0.66);
            path.lineTo(box.left() + size * 0.72, box.top() + size * 0.34);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        } else {
            p.drawLine(QPointF(box.center().x(), box.top() + size * 0.25),
                       QPointF(box.center().x(), box.top() + size * 0.55));
            // A single point drawn with the round-capped pen comes out as a dot as wide as the
            // stroke.
            p.drawPoint(QPointF(box.center().x(), box.top() + size * 0.72));
        }
        break;
    }
    case Symbol::minus:
        p.setPen(pen);
        p.drawEllipse(box);
        p.drawLine(QPointF(box.left() + size * 0.3, box.center().y()),
                   QPointF(box.right() - size * 0.3, box.center().y()));
        break;
    case Symbol::reveal:
        p.setPen(pen);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), size * 0.2, size * 0.2);
        // The shaft rises to the upper right, and the two lines after it start at its tip and form
        // the arrow's head. At size 16 the tip is at (10.2, 5.8), and each head line is 4 long,
        // one to the left and one down.
        p.drawLine(QPointF(box.left() + size * 0.35, box.bottom() - size * 0.35),
                   QPointF(box.right() - size * 0.3, box.top() + size * 0.3));
        p.drawLine(QPointF(box.right() - size * 0.3, box.top() + size * 0.3),
                   QPointF(box.right() - size * 0.55, box.top() + size * 0.3));
        p.drawLine(QPointF(box.right() - size * 0.3, box.top() + size * 0.3),
                   QPointF(box.right() - size * 0.3, box.top() + size * 0.55));
        break;
    }
    return pixmap;
}

QLabel *symbolLabel(Symbol kind, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(symbol(kind, size, color));
    // The fixed size is the logical one, matching the pixmap's size after its pixel ratio is taken
    // into account.
    label->setFixedSize(size, size);
    label->setAccessibleName(QString()); // decoration only
    return label;
}

// One line of text shortened in the middle to the width it gets; the full text stays
// available as text().
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text, QWidget *parent, const char *name)
        : QLabel(parent)
        , m_full(text) {
        setObjectName(QLatin1String(name));
        setTextFormat(Qt::PlainText);
        // With the Ignored policy a long name cannot widen the layout: the label takes whatever
        // width is left over, and updateText() fits the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        // The label has no width from a layout yet, so this shortening is provisional;
        // resizeEvent() repeats it for the real width.
        updateText();
    }
    void setFullText(const QString &text) {
        m_full = text;
        updateText();
    }
    QString fullText() const { return m_full; }
    // Measured on the full text, not the shortened one. Otherwise each shortening would lower the
    // hint, and a label once narrowed would not ask for its width back.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        updateText();
    }

private:
    void updateText() {
        setProperty("fullText", m_full); // what the line stands for, before shortening
        // The floor of 40 equals the minimum width set in the constructor.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(width(), 40)));
    }
    // QLabel itself holds only the shortened line, so each new shortening has to start from this
    // copy; starting from text() would lose more of the name with every resize.
    QString m_full;
};

// The dashed choose-or-drop area: a flat button whose whole rectangle takes clicks.
class SourcePicker : public QAbstractButton {
public:
    // QAbstractButton supplies the clicked() signal and the Space key but paints nothing, so the
    // look is entirely paintEvent()'s. The contents are labels in a layout that
    // buildSourcePicker() installs.
    explicit SourcePicker(QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("sourcePicker"));
        setMinimumHeight(80);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    void setHighlighted(bool on) {
        m_highlighted = on;
        update();
    }
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(400, 80); }
    // Follows the layout, so that larger fonts make the area taller, but never goes below 80
    // pixels in height.
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize().expandedTo(QSize(0, 80)) : QSize(0, 80);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the outline in by half a pixel puts the 1-pixel pen on pixel centres and keeps
        // all of it inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = m_highlighted ? teal : palette().color(QPalette::WindowText);
        // At rest the fill is a 3.5% tint of the text colour, which suits light and dark palettes
        // alike; under a drag it becomes 12% teal.
        fill.setAlphaF(m_highlighted ? 0.12 : 0.035);
        QColor stroke = teal;
        stroke.setAlphaF(m_highlighted ? 0.9 : 0.4);
        QPen pen(stroke, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths: with the pen at 1 these are 5 pixels drawn and 4 left
        // out.
        pen.setDashPattern({5, 4});
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 12, 12);
        if (hasFocus()) {
            QColor focus = teal;
            focus.setAlphaF(0.6);
            p.setPen(QPen(focus, 2));
            p.setBrush(Qt::NoBrush);
            // The focus ring lies one pixel further in than the outline, and its radius is smaller
            // by the same pixel, so the corners stay parallel.
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
        }
    }

private:
    bool m_highlighted = false;
};

// A small indeterminate progress indicator.
QProgressBar *spinner(QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    // An empty range, 0 to 0, is what makes QProgressBar show a busy indicator instead of a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 10);
    return bar;
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The pages and rows have to exist before the first refresh(), which writes to widgets from all of
// the build functions. The signals are connected before it too, and each one runs the same full
// refresh, so the order in which the model emits them does not matter. `m_reveal` starts as the
// platform's own file manager call.
ExtractorView::ExtractorView(ExtractionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_reveal(FileReveal::show) {
    setObjectName(QStringLiteral("extractorView"));
    setAcceptDrops(true);
    // The width is fixed and only the height follows the contents. With 28 pixels of margin on
    // each side 564 are left, into which long names are shortened and failure messages wrapped.
    setFixedWidth(620);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(28, 43, 28, 28);
    layout->addWidget(buildHeader());
    layout->addWidget(buildSourcePicker());
    layout->addWidget(buildFormatRow());
    layout->addWidget(divider(this));
    layout->addWidget(buildStatusView());

    connect(model, &ExtractionModel::sourceChanged, this, &ExtractorView::refresh);
    connect(model, &ExtractionModel::formatChanged, this, &ExtractorView::refresh);
    connect(model, &ExtractionModel::statusChanged, this, &ExtractorView::refresh);
    refresh();
}

// Replaces what the reveal buttons do. The handler is looked up at the click, so it also applies
// to buttons that exist already; an empty function turns them into no-ops.
void ExtractorView::setRevealHandler(std::function<void(const QString &)> reveal) {
    m_reveal = std::move(reveal);
}

void ExtractorView::reveal(const QString &path) {
    if (m_reveal)
        m_reveal(path);
}

QWidget *ExtractorView::buildHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto *badge = new QLabel(header);
    badge->setObjectName(QStringLiteral("headerIcon"));
    badge->setFixedSize(48, 48);
    // 96 pixels at a ratio of 2 make the 48 logical units of the badge, which the gradient and the
    // rounded square below are measured in.
    QPixmap tile(96, 96);
    tile.setDevicePixelRatio(2.0);
    tile.fill(Qt::transparent);
    {
        // The painter lives in a block of its own, so that it has finished with the tile before
        // the badge receives it.
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, 48);
        gradient.setColorAt(0, teal.lighter(115));
        gradient.setColorAt(1, teal);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(0, 0, 48, 48), 13, 13);
        // The 25-unit icon is centred in the 48-unit tile: (48 - 25) / 2 = 11.5.
        p.drawPixmap(QPointF(11.5, 11.5), symbol(Symbol::waveform, 25, Qt::white));
    }
    badge->setPixmap(tile);
    row->addWidget(badge);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = plainLabel(QStringLiteral("Извлечь аудио"), header, "title");
    applyFont(title, 26, QFont::DemiBold);
    title->setAccessibleName(title->text());
    QLabel *subtitle = plainLabel(
        QStringLiteral("Сохраните аудиодорожки из видео отдельными файлами."), header, "subtitle");
    makeSecondary(subtitle);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return header;
}

QWidget *ExtractorView::buildSourcePicker() {
    auto *picker = new SourcePicker(this);
    m_sourcePicker = picker;
    auto *row = new QHBoxLayout(picker);
    row->setContentsMargins(17, 17, 17, 17);
    row->setSpacing(12);
    m_sourceIcon = new QLabel(picker);
    m_sourceIcon->setObjectName(QStringLiteral("sourceIcon"));
    m_sourceIcon->setFixedWidth(30);
    m_sourceIcon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_sourceIcon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // refresh() casts this label back to ElidedLabel without a check, so it must be created as
    // one. The same holds for the saved and batch file name labels, and for the picker, which
    // setDropTarget() casts.
    m_sourceTitle = new ElidedLabel(QString(), picker, "sourceTitle");
    applyFont(m_sourceTitle, 0, QFont::DemiBold);
    QLabel *formats = plainLabel(VideoFormat::supportedNames(), picker, "sourceFormats");
    makeSecondary(formats);
    QLabel *hint = plainLabel(
        QStringLiteral("Перетащите одно видео или несколько для пакетного сохранения MP3."), picker,
        "sourceHint");
    makeSecondary(hint);
    texts->addWidget(m_sourceTitle);
    texts->addWidget(formats);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    // Mouse events pass through the labels to the picker, so that the whole rectangle behaves as
    // one button. Labels added after this loop would not be covered.
    for (QLabel *label : picker->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Only asks the model for a source; the new name appears when the model's signal brings
    // refresh().
    connect(picker, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->chooseSource();
    });
    return picker;
}

// Builds the format segments and the save button in one widget, so that refresh() can hide both
// together while a batch is on show.
QWidget *ExtractorView::buildFormatRow() {
    m_formatRow = new QWidget(this);
    m_formatRow->setObjectName(QStringLiteral("formatRow"));
    auto *row = new QHBoxLayout(m_formatRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_formatPicker = new QWidget(m_formatRow);
    m_formatPicker->setObjectName(QStringLiteral("formatPicker"));
    auto *segments = new QHBoxLayout(m_formatPicker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(6);
    QLabel *label = plainLabel(QStringLiteral("Формат"), m_formatPicker, "formatLabel");
    segments->addWidget(label);
    m_formatButtons = new QButtonGroup(m_formatPicker);
    m_formatButtons->setExclusive(true);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    const auto &formats = AudioFormat::allCases();
    for (int i = 0; i < formats.size(); ++i) {
        auto *segment = new QPushButton(formats[i].title(), m_formatPicker);
        segment->setObjectName(QStringLiteral("format_") + formats[i].id());
        segment->setCheckable(true);
        // Inside a dialog a focused auto-default button takes Return for itself; without this a
        // format segment would do so in place of the save button.
        segment->setAutoDefault(false);
        // The button's id is the format's index in allCases(). The click handler below and
        // refresh() both translate by that index, so the order of the list is the only link
        // between them.
        m_formatButtons->addButton(segment, i);
        buttons->addWidget(segment);
    }
    label->setBuddy(m_formatButtons->button(0));
    segments->addLayout(buttons);
    // idClicked() comes from clicks, not from the setChecked() in refresh(), so showing the
    // model's format does not set it again.
    connect(m_formatButtons, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_model && id >= 0 && id < AudioFormat::allCases().size())
            m_model->setFormat(AudioFormat::allCases().at(id));
    });
    row->addWidget(m_formatPicker);
    row->addStretch(1);

    m_saveButton = new QPushButton(QStringLiteral("Сохранить аудио…"), m_formatRow);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setDefault(true);
    m_saveButton->setMinimumHeight(32);
    Accent::makeProminent(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->save();
    });
    // Return saves, also where the sheet around this view is no dialog; never while a popup
    // of the sheet is open.
    new SheetKeys(
        this,
        [this] {
            // click() would work on a hidden button too, so visibility is checked as well: while a
            // batch hides the format row, Return must not start a single save.
            if (m_saveButton->isEnabled() && m_saveButton->isVisible())
                m_saveButton->click();
        },
        nullptr);
    row->addWidget(m_saveButton);
    return m_formatRow;
}

// Builds one page for each kind of status. Texts that depend on the job are left empty here and
// filled by refresh() just before their page is shown.
QWidget *ExtractorView::buildStatusView() {
    m_statusArea = new QStackedWidget(this);
    m_statusArea->setObjectName(QStringLiteral("statusArea"));
    m_statusArea->setMinimumHeight(30);
    // Each call appends a page, and its position becomes its index: ready 0, loading 1, working 2,
    // saved 3, failed 4, batch working 5, batch finished 6. A page inserted in between shifts the
    // numbers that refresh() uses.
    const auto page = [this](const char *name) {
        auto *widget = new QWidget(m_statusArea);
        widget->setObjectName(QLatin1String(name));
        m_statusArea->addWidget(widget);
        return widget;
    };
    const auto topRow = [](QWidget *widget, int spacing) {
        auto *row = new QHBoxLayout(widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        return row;
    };

    QWidget *ready = page("statusReady");
    ready->setAccessibleName(QString());

    QHBoxLayout *loading = topRow(page("statusLoading"), 8);
    loading->addWidget(spinner(m_statusArea));
    loading->addWidget(
        plainLabel(QStringLiteral("Читаю список файлов…"), m_statusArea, "loadingLabel"));
    loading->addStretch(1);

    QHBoxLayout *working = topRow(page("statusWorking"), 8);
    working->addWidget(spinner(m_statusArea));
    working->addWidget(plainLabel(QStringLiteral("Извлекаю аудио…"), m_statusArea, "workingLabel"));
    working->addStretch(1);

    QWidget *savedPage = page("statusSaved");
    QHBoxLayout *saved = topRow(savedPage, 8);
    saved->addWidget(symbolLabel(Symbol::checkmark, 16, green, savedPage));
    m_savedLabel = new ElidedLabel(QString(), savedPage, "savedLabel");
    saved->addWidget(m_savedLabel, 1);
    auto *revealButton =
        new QPushButton(QStringLiteral("Показать в файловом менеджере"), savedPage);
    revealButton->setObjectName(QStringLiteral("revealButton"));
    revealButton->setAutoDefault(false);
    connect(revealButton, &QPushButton::clicked, this, [this] {
        // The path is read from the model at the moment of the click, and only while the status is
        // still `saved`; in other states the button does nothing.
        if (m_model && m_model->status().kind() == ExtractionModel::Status::saved)
            reveal(m_model->status().url());
    });
    saved->addWidget(revealButton);

    QWidget *failedPage = page("statusFailed");
    QHBoxLayout *failed = topRow(failedPage, 8);
    failed->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    failed->addWidget(symbolLabel(Symbol::exclamation, 16, orange, failedPage), 0, Qt::AlignTop);
    m_failedMessage = plainLabel(QString(), failedPage, "failedMessage");
    m_failedMessage->setWordWrap(true);
    m_failedMessage->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                             Qt::TextSelectableByKeyboard);
    // Shows about four lines of the message, with 2 pixels to spare. Longer text is cut off, which
    // is why refresh() also puts the whole message in the tooltip.
    m_failedMessage->setMaximumHeight(4 * m_failedMessage->fontMetrics().lineSpacing() + 2);
    m_failedMessage->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    failed->addWidget(m_failedMessage, 1);

    QWidget *batchPage = page("statusBatchWorking");
    auto *batch = new QVBoxLayout(batchPage);
    batch->setContentsMargins(0, 0, 0, 0);
    batch->setSpacing(4);
    m_batchLabel = plainLabel(QString(), batchPage, "batchLabel");
    m_batchProgress = new QProgressBar(batchPage);
    m_batchProgress->setObjectName(QStringLiteral("batchProgress"));
    m_batchProgress->setTextVisible(false);
    m_batchFilename = new ElidedLabel(QString(), batchPage, "batchFilename");
    batch->addWidget(m_batchLabel);
    batch->addWidget(m_batchProgress);
    batch->addWidget(m_batchFilename);

    QWidget *summaryPage = page("statusBatchFinished");
    auto *summary = new QVBoxLayout(summaryPage);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(9);
    m_batchCounts = plainLabel(QString(), summaryPage, "batchCounts");
    applyFont(m_batchCounts, 0, QFont::DemiBold);
    m_batchList = new QScrollArea(summaryPage);
    m_batchList->setObjectName(QStringLiteral("batchList"));
    // A bar that is always there keeps the rows' width the same whether or not the list is long
    // enough to scroll.
    m_batchList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_batchList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_batchList->setWidgetResizable(true);
    m_batchList->setFrameShape(QFrame::NoFrame);
    summary->addWidget(m_batchCounts);
    summary->addWidget(m_batchList);
    return m_statusArea;
}

// Brings every part of the page in line with the model and may be called at any time once the
// widgets exist. It changes nothing in the model, so the signals that call it are not raised again
// from here.
void ExtractorView::refresh() {
    if (!m_model)
        return;
    using Status = ExtractionModel::Status;
    const Status &status = m_model->status();
    const bool working = m_model->isWorking();
    const QString source = m_model->source();

    m_sourcePicker->setEnabled(!working);
    m_sourceIcon->setPixmap(symbol(source.isEmpty() ? Symbol::film : Symbol::filmFill, 23, teal));
    // Names the icon on show, which cannot be told from the pixmap itself.
    m_sourceIcon->setProperty("symbol", source.isEmpty() ? "film" : "film.fill");
    static_cast<ElidedLabel *>(m_sourceTitle)
        ->setFullText(source.isEmpty() ? QStringLiteral("Выбрать видео…")
                                       : QFileInfo(source).fileName());

    m_formatRow->setVisible(!m_model->showsBatch());
    m_formatPicker->setEnabled(!working);
    // A format missing from the list gives -1, for which the group has no button; the selection
    // then stays as it was.
    const int formatIndex = int(AudioFormat::allCases().indexOf(m_model->format()));
    if (QAbstractButton *button = m_formatButtons->button(formatIndex))
        button->setChecked(true);
    m_formatPicker->setToolTip(m_model->format().description());
    // Having something to extract is not enough: during a job the button stays disabled, and with
    // it the Return key, which checks the same flag.
    m_saveButton->setEnabled(m_model->canExtract() && !working);

    switch (status.kind()) {
    case Status::ready:
        m_statusArea->setCurrentIndex(0);
        break;
    case Status::loadingFiles:
        m_statusArea->setCurrentIndex(1);
        break;
    case Status::working:
        m_statusArea->setCurrentIndex(2);
        break;
    case Status::saved:
        static_cast<ElidedLabel *>(m_savedLabel)
            ->setFullText(QStringLiteral("Сохранено: ") + QFileInfo(status.url()).fileName());
        m_savedLabel->setToolTip(status.url());
        m_statusArea->setCurrentIndex(3);
        break;
    case Status::failed:
        m_failedMessage->setText(status.message());
        m_failedMessage->setToolTip(status.message());
        m_statusArea->setCurrentIndex(4);
        break;
    case Status::batchWorking:
        // A total of 0 would make the range empty and turn the bar into a busy indicator, hence at
        // least 1.
        m_batchProgress->setRange(0, qMax(1, status.total()));
        // The position counts from 1 and names the file in progress, so the bar shows those before
        // it: at file 3 of 5 the value is 2 while the label says 3.
        m_batchProgress->setValue(status.position() - 1);
        m_batchLabel->setText(QStringLiteral("Сохраняю MP3 · ") +
                              QString::number(status.position()) + QStringLiteral(" из ") +
                              QString::number(status.total()));
        static_cast<ElidedLabel *>(m_batchFilename)->setFullText(status.filename());
        m_statusArea->setCurrentIndex(5);
        break;
    case Status::batchFinished:
        // The rows are filled before the page is switched to, since the stack's height depends on
        // them.
        refreshBatchSummary();
        m_statusArea->setCurrentIndex(6);
        break;
    }
    // The stack takes the height of the page on show, not of the tallest one.
    for (int i = 0; i < m_statusArea->count(); ++i)
        m_statusArea->widget(i)->setSizePolicy(
            QSizePolicy::Preferred,
            i == m_statusArea->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // The page policies above decide the stack's size hint: an Ignored page counts as having no
    // height. The surrounding layout is told here to ask for the hint again.
    m_statusArea->updateGeometry();
}

// Rebuilds the summary from nothing: the counts, then a new widget with a row for each result,
// which replaces the old one in the scroll area. Called by refresh() only in the finished state,
// so each refresh in that state builds the rows anew.
void ExtractorView::refreshBatchSummary() {
    using Outcome = AudioExtraction::BatchOutcome;
    const QList<ExtractionModel::BatchResult> &results = m_model->status().results();
    int saved = 0;
    int skipped = 0;
    for (const auto &result : results) {
        // A comparison adds 1 or 0, so one pass over the results gives both counts.
        saved += result.outcome.kind() == Outcome::saved;
        skipped += result.outcome.kind() == Outcome::skipped;
    }
    // Errors are what remains, so the three numbers always add up to the results: of 10 with 7
    // saved and 2 skipped, 1 is an error.
    const int errors = int(results.size()) - saved - skipped;
    m_batchCounts->setText(QStringLiteral("Сохранено ") + QString::number(saved) +
                           QStringLiteral(" · Пропущено ") + QString::number(skipped) +
                           QStringLiteral(" · Ошибок ") + QString::number(errors));

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("batchRows"));
    auto *rows = new QVBoxLayout(list);
    // The 8 pixels on the right keep the reveal buttons clear of the scroll bar.
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(0);
    for (const auto &result : results) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("batchRow"));
        row->setFixedHeight(44);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *name = new ElidedLabel(result.name(), row, "resultName");
        // The tooltip gives the full source where there is one, otherwise the same name as the
        // row.
        name->setToolTip(result.source.value_or(result.name()));
        texts->addWidget(name);

        auto *outcome = new QWidget(row);
        outcome->setObjectName(QStringLiteral("resultOutcome"));
        auto *outcomeRow = new QHBoxLayout(outcome);
        outcomeRow->setContentsMargins(0, 0, 0, 0);
        outcomeRow->setSpacing(4);
        QString text;
        // Each case below must set an icon, because it is added to the row without a check; a new
        // kind of outcome needs its own text, colour and icon here.
        QLabel *icon = nullptr;
        QColor color;
        switch (result.outcome.kind()) {
        case Outcome::saved:
            text = QStringLiteral("MP3 сохранён");
            color = green;
            icon = symbolLabel(Symbol::checkmark, 12, green, outcome);
            break;
        case Outcome::failed:
            text = result.outcome.message();
            color = orange;
            icon = symbolLabel(Symbol::exclamation, 12, orange, outcome);
            break;
        case Outcome::skipped:
            text = QStringLiteral("Имя MP3 уже занято");
            color = secondaryColor(this);
            icon = symbolLabel(Symbol::minus, 12, color, outcome);
            break;
        }
        auto *label = new ElidedLabel(text, outcome, "resultText");
        QFont caption = label->font();
        // Scales the label's own font rather than setting a fixed size, so the caption follows the
        // desktop's: 10 points become 8.5.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label->setFont(caption);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        if (result.outcome.kind() == Outcome::failed)
            label->setToolTip(text);
        outcomeRow->addWidget(icon);
        outcomeRow->addWidget(label, 1);
        texts->addWidget(outcome);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (result.outcome.kind() == Outcome::saved) {
            const QString mp3 = result.outcome.url();
            auto *button = new QToolButton(row);
            button->setObjectName(QStringLiteral("resultReveal"));
            button->setIcon(QIcon(symbol(Symbol::reveal, 16, teal)));
            button->setAutoRaise(true);
            const QString hint = QStringLiteral("Показать ") + QFileInfo(mp3).fileName() +
                                 QStringLiteral(" в файловом менеджере");
            button->setToolTip(hint);
            button->setAccessibleName(hint);
            // The path is captured by value, since the button outlives `result` and the loop. The
            // call goes through reveal(), so a handler set later is used here as well.
            connect(button, &QToolButton::clicked, this, [this, mp3] { reveal(mp3); });
            line->addWidget(button);
        }
        rows->addWidget(row);
        rows->addWidget(divider(list));
    }
    // Takes up the spare height, so that a few rows stay at the top and are not spread out.
    rows->addStretch(1);
    m_batchList->setWidget(list); // the previous list is deleted
    // Each result is reckoned at 45 pixels, a row of 44 with its divider. Three results give 135;
    // from four on the height stays at 180 and the rest is reached by scrolling. No results give a
    // height of 0.
    m_batchList->setFixedHeight(qMin(45 * int(results.size()), 180));
}

// Keeps the flag and the picker's highlight in step; the drag handlers change both only through
// here.
void ExtractorView::setDropTarget(bool target) {
    m_isDropTarget = target;
    static_cast<SourcePicker *>(m_sourcePicker)->setHighlighted(target);
}

void ExtractorView::dragEnterEvent(QDragEnterEvent *event) {
    // Highlighted even while a job runs; the drop itself is then refused.
    if (event->mimeData()->hasUrls()) {
        setDropTarget(true);
        event->acceptProposedAction();
    }
}

// Accepts movement on the same condition as the entry, so that the drop stays possible anywhere
// over the view, not just over the picker.
void ExtractorView::dragMoveEvent(QDragMoveEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ExtractorView::dragLeaveEvent(QDragLeaveEvent *event) {
    setDropTarget(false);
    QWidget::dragLeaveEvent(event);
}

void ExtractorView::dropEvent(QDropEvent *event) {
    // Qt sends no leave event after a drop, so the highlight has to be removed here, whether or
    // not the files are taken.
    setDropTarget(false);
    // The model decides whether the files are taken; when it refuses, or there is no model, the
    // event is ignored and the drag's source learns that nothing was accepted.
    if (m_model && m_model->receiveDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}
