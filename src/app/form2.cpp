/*
 * Builds a fixed-size modal dialog once and lets it be shown again and again. The constructor
 * creates the child widgets, which Qt's parent links own, and fills them from the settings and the
 * About text. ShowModal places the dialog on its first call, then blocks in exec() until the
 * button's handler calls done(). The key handler and the empty reject() shut off the other ways in
 * which QDialog would end that loop.
 */
#include "app/form2.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include "app/controls.h"
#include "app/settings.h"
#include "app/web_label.h"

namespace zanrip {
namespace {

// The classic system scroll-bar colour, the About text's background.
const QColor kScrollBarColour(200, 200, 200);

// CustomizeWindowHint drops the default title-bar hints, so only the title asked for here is left,
// without a close button.
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

}  // namespace

QStringList AboutTextLines() {
  return {
      QStringLiteral("Forward database retrieval, zanrip.exe"),
      QStringLiteral("Version 1.2.2; March 2005"),
      QStringLiteral("Software by Velmoor Tranesk"),
      QString(),
      QStringLiteral("Please consider donating if you like "),
      QStringLiteral("this software. Follow the link below:"),
      QString(),
      QStringLiteral("Please report bugs to:"),
      QString::fromLatin1(kAuthorAddress),
  };
}

TForm2::TForm2(TApplication& app, QWidget* mainWindow)
    : QDialog(mainWindow, kDialogFlags), Application(app), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(209, 262);
  setFont(WindowFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);

  // Each row carries the address of a member pointer, so the loop below can both configure a label
  // and store it in its member.
  struct TLinkRow {
    TWebLabel** label;
    const char* name;
    int top, width;
    const char* caption;
    const char* hint;
    const char* link;
    TLinkType kind;
  };
  const TLinkRow links[] = {
      {&WebLabel1, "WebLabel1", 160, 107, "ZanRip homepage", "ZanRip homepage", kProductPage, lnHttp},
      {&WebLabel2, "WebLabel2", 184, 79, "Mail to author", "Mail to author", kAuthorAddress, lnMailto},
      {&WebLabel3, "WebLabel3", 208, 134, "Appreciation homepage", "Show your appreciation", kProductPage, lnHttp},
  };
  for (const TLinkRow& row : links) {
    auto* label = new TWebLabel(app, this);
    label->setObjectName(QString::fromLatin1(row.name));
    label->setGeometry(35, row.top, row.width, 13);
    label->setText(QString::fromLatin1(row.caption));
    label->setToolTip(QString::fromLatin1(row.hint));
    label->Link = row.link;
    label->LinkType = row.kind;
    *row.label = label;
  }

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 209, 153);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

  // The parent is Panel1, so the geometry counts from the panel's corner: 8 + 193 + 8 fills its
  // width of 209, and 8 + 137 + 8 its height of 153.
  RichEdit1 = new QTextEdit(Panel1);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setGeometry(8, 8, 193, 137);
  RichEdit1->setReadOnly(true);
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Selectable by a click, but never reached by Tab.
  RichEdit1->setFocusPolicy(Qt::ClickFocus);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
  QPalette textPalette = RichEdit1->palette();
  textPalette.setColor(QPalette::Base, kScrollBarColour);
  RichEdit1->setPalette(textPalette);
  RichEdit1->setPlainText(AboutTextLines().join(u'\n'));

  Button1 = new QPushButton(QStringLiteral("&Close"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(72, 232, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Application.Guard([this] { Button1Click(Button1); }); });
}

void TForm2::Button1Click(QObject* /*Sender*/) {
  // reject() is disabled so that nothing but this button ends the dialog.
  done(QDialog::Accepted);
}

void TForm2::ShowModal() {
  if (!shownOnce_) {
    // Centred over the main window the first time only; later it opens
    // wherever it was left (a moved dialog keeps its position while hidden).
    QRect over = mainWindow_ != nullptr && mainWindow_->isVisible() ? mainWindow_->frameGeometry() : QRect();
    // Empty when there is no main window or it is hidden; the primary screen's free area then
    // takes its place.
    if (over.isEmpty()) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      if (screen != nullptr) over = screen->availableGeometry();
    }
    // A frame of 800 by 600 at (100, 100) has its centre at (499, 399); less (104, 131), the
    // dialog goes to (395, 268).
    if (!over.isEmpty()) move(over.center() - QPoint(width() / 2, height() / 2));
    shownOnce_ = true;
  }
  // The same dialog is reused, so focus could still be on the text from the last showing.
  Button1->setFocus();
  exec();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Dropped before QDialog sees it; other keys keep their usual dialog behaviour.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

// QDialog's close event also goes through reject(); as the dialog stays visible, a close request
// from the window manager is ignored too.
void TForm2::reject() {}

}  // namespace zanrip
