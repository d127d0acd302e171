// The About dialog, the link labels and the "&?" menu commands, offscreen,
// with recording seams in place of message boxes and the desktop opener.
#include "app/form2.h"

#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/settings.h"
#include "app/web_label.h"
#include "shell/shell_open.h"

namespace zanrip {
namespace {

// A control of a window, found by its object name.
template <class T>
T* Find(const QWidget& window, const char* name) {
  // The search takes in nested children and needs both the type and the object name to match. A
  // miss is recorded with EXPECT and still returns null, because gtest's ASSERT macros cannot be
  // used in a function that returns a value; a caller that goes on to dereference the result needs
  // its own ASSERT_NE.
  T* control = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(control, nullptr) << "no control " << name;
  return control;
}

// One call of the ShowError seam. The parent widget passed to the seam is not kept.
struct TShownError {
  QString Caption;
  QString Text;
};

// A TApplication whose seams record what the windows ask for.
class LinksTest : public ::testing::Test {
 protected:
  LinksTest() : app_(QStringLiteral("zanrip"), {QStringLiteral("zanrip")}, Seams(), false) {}

  // Runs while app_ is being initialised, before the members declared after it exist. The lambdas
  // may therefore only capture this and touch those members when they are called, not copy them
  // here.
  TUiSeams Seams() {
    TUiSeams seams;
    seams.ShowMessage = [](QWidget*, const QString&) {};
    seams.ShowError = [this](QWidget*, const QString& caption, const QString& text) {
      errors_.push_back({caption, text});
    };
    seams.ExecuteSaveDialog = [](QWidget*, QString&) { return false; };
    // The result is read at the time of the call, so a test can change openerResult_ between steps
    // without building a new TApplication.
    seams.OpenAddress = [this](const std::string& address) {
      opened_.push_back(address);
      return openerResult_;
    };
    return seams;
  }

  // Runs check while form is shown modally by show, then closes it by its
  // button. A dialog that is not closed by then is closed anyway, so a fault
  // fails the test instead of hanging it.
  static void WhileModal(TForm2& form, const std::function<void()>& show, const std::function<void()>& check) {
    bool checked = false;
    // Queued before show because show blocks: the zero timer can fire only once an event loop
    // runs, which is the dialog's own modal loop. The reference captures stay valid because this
    // function is still waiting in show at that moment.
    QTimer::singleShot(0, &form, [&] {
      check();
      checked = true;
      // Reached even when an assertion in check fails, since a fatal one returns from check alone.
      // The dialog is thus closed the same way in passing and failing runs.
      Find<QPushButton>(form, "Button1")->click();
    });
    // Having form as its context ties the timer to the dialog: it is dropped if form is destroyed
    // before the ten seconds are up.
    QTimer::singleShot(10000, &form, [&] { form.done(QDialog::Rejected); });
    show();
    // Stays false if show returns without having run an event loop, for example when the dialog
    // was not opened modally.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(form.isVisible());
  }

  // Delivers one mouse event to w synchronously, so its effects can be checked as soon as this
  // returns. No real pointer is involved.
  static void Press(QWidget* w, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
    const QPointF at(2, 2);
    // The argument after button is the set of buttons held once the event has happened: the button
    // itself for a press or double-click, none for a release.
    QMouseEvent event(type, at, w->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }

  TApplication app_;
  std::vector<std::string> opened_;
  std::vector<TShownError> errors_;
  // Tests start with an opener that succeeds; only those that set another value see errors.
  int openerResult_ = kShellOpenAccepted;
};

// The constants from the application carry no scheme. The labels store them in that form, while
// the opener must receive these full addresses.
const std::string kPage = std::string("http://") + kProductPage;
const std::string kMail = std::string("mailto:") + kAuthorAddress;

TEST_F(LinksTest, AboutDialogShowsItsTextsAndOffersNoTitleBarButton) {
  QWidget mainWindow;
  TForm2 form(app_, &mainWindow);
  EXPECT_EQ(form.windowTitle(), "About");
  EXPECT_EQ(form.size(), QSize(209, 262));
  // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Dialog));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  // Each hint is tested by itself, so a failure names the flag that came back.
  for (Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint}) {
    EXPECT_FALSE(flags.testFlag(button)) << button;
  }

  // Compared as a whole list, so blank lines, their order and the trailing space after "like" all
  // count.
  const QStringList want = {
      "Forward database retrieval, zanrip.exe",
      "Version 1.2.2; March 2005",
      "Software by Velmoor Tranesk",
      "",
      "Please consider donating if you like ",
      "this software. Follow the link below:",
      "",
      "Please report bugs to:",
      QString::fromLatin1(kAuthorAddress),
  };
  const QTextEdit* text = Find<QTextEdit>(form, "RichEdit1");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText().split(u'\n'), want);
  EXPECT_TRUE(text->isReadOnly());
  // Only the Tab bit is excluded; focus by clicking, needed to select text with the mouse, is left
  // open.
  EXPECT_FALSE(text->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->lineWrapMode(), QTextEdit::WidgetWidth);
  const QPushButton* close = Find<QPushButton>(form, "Button1");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), "&Close");
  EXPECT_EQ(close->geometry(), QRect(72, 232, 75, 25));

  struct Row {
    const char* name;
    const char* caption;
    const char* hint;
    const char* link;
    TLinkType kind;
    QRect geometry;
  };
  // The first and third labels share one link and differ in caption, hint and place.
  const std::vector<Row> rows = {
      {"WebLabel1", "ZanRip homepage", "ZanRip homepage", kProductPage, lnHttp, QRect(35, 160, 107, 13)},
      {"WebLabel2", "Mail to author", "Mail to author", kAuthorAddress, lnMailto, QRect(35, 184, 79, 13)},
      {"WebLabel3", "Appreciation homepage", "Show your appreciation", kProductPage, lnHttp,
       QRect(35, 208, 134, 13)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    const TWebLabel* label = Find<TWebLabel>(form, row.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), row.caption);
    EXPECT_EQ(label->toolTip(), row.hint);
    EXPECT_EQ(label->Link, row.link);
    EXPECT_EQ(label->LinkType, row.kind);
    EXPECT_EQ(label->geometry(), row.geometry);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  }
}

TEST_F(LinksTest, AboutIsModalWithTheFocusOnCloseAndEscapeDoesNotCloseIt) {
  QWidget mainWindow;
  mainWindow.show();
  TForm2 form(app_, &mainWindow);
  // Gives ShowModal something to undo: without this line the focus check below could pass merely
  // because the button had the focus from the start.
  Find<QTextEdit>(form, "RichEdit1")->setFocus();  // where a click in the text would leave it
  WhileModal(
      form, [&] { form.ShowModal(); },
      [&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &form);
        // Asks the form for its own focus child, which does not depend on whether the platform has
        // activated the window.
        EXPECT_EQ(form.focusWidget(), Find<QPushButton>(form, "Button1"));
        // QDialog by default rejects itself on Escape, so this passes only if the form overrides
        // that.
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible()) << "Escape closed the dialog";
        // What a window manager's close request would do.
        form.close();
        EXPECT_TRUE(form.isVisible()) << "a close request closed the dialog";
      });
}

TEST_F(LinksTest, AboutOpensCentredFirstThenWhereItWasLeft) {
  QWidget mainWindow;
  mainWindow.setGeometry(300, 200, 288, 501);
  mainWindow.show();
  TForm2 form(app_, &mainWindow);
  WhileModal(
      form, [&] { form.ShowModal(); },
      [&] {
        // Frames are compared rather than client areas, and a few pixels are allowed for rounding:
        // an offset of (2, 2) adds up to 4 and passes, (3, 2) adds up to 5 and fails.
        const QPoint offset = form.frameGeometry().center() - mainWindow.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        form.move(40, 30);  // the user drags it away
      });
  // Must reuse the same form object, whose position was changed during the first showing. Both
  // move and pos count from the frame's corner, so the two points compare directly.
  WhileModal(
      form, [&] { form.ShowModal(); }, [&] { EXPECT_EQ(form.pos(), QPoint(40, 30)); });
}

TEST_F(LinksTest, AboutMenuCommandShowsTheDialogModally) {
  TForm1 form1(app_);
  TForm2 form2(app_, &form1);
  form1.SetAboutDialog(&form2);
  // Triggering the action blocks until the dialog closes, just as a direct ShowModal does, so it
  // can serve as the show step. SetAboutDialog has to come first to connect the two forms.
  WhileModal(
      form2, [&] { Find<QAction>(form1, "About1")->trigger(); },
      [&] { EXPECT_EQ(QApplication::activeModalWidget(), &form2); });
}

TEST_F(LinksTest, LinkLabelOpensItsAddressAtEveryPressOfAnyButton) {
  QWidget mainWindow;
  TForm2 form(app_, &mainWindow);
  struct Row {
    const char* name;
    TWebLabel* label;
    std::function<void(QWidget*)> gesture;
    std::vector<std::string> want;
  };
  // Builds a gesture for a given button. The button is captured by value because the inner lambda
  // is stored in rows and outlives this call.
  const auto press = [](Qt::MouseButton button) { return [button](QWidget* w) { Press(w, button); }; };
  const std::vector<Row> rows = {
      {"homepage, left press", Find<TWebLabel>(form, "WebLabel1"), press(Qt::LeftButton), {kPage}},
      {"mail, left press", Find<TWebLabel>(form, "WebLabel2"), press(Qt::LeftButton), {kMail}},
      {"appreciation opens the product page", Find<TWebLabel>(form, "WebLabel3"), press(Qt::LeftButton), {kPage}},
      {"right press", Find<TWebLabel>(form, "WebLabel2"), press(Qt::RightButton), {kMail}},
      {"middle press", Find<TWebLabel>(form, "WebLabel1"), press(Qt::MiddleButton), {kPage}},
      {"release alone opens nothing", Find<TWebLabel>(form, "WebLabel1"),
       [](QWidget* w) { Press(w, Qt::LeftButton, QEvent::MouseButtonRelease); },
       {}},
      // The sequence Qt delivers for a double-click.
      {"double-click opens twice", Find<TWebLabel>(form, "WebLabel2"),
       [](QWidget* w) {
         // The second press of a double-click arrives as MouseButtonDblClick, not as another
         // MouseButtonPress. A label that handled only plain presses would open once here, and the
         // row wants two.
         Press(w, Qt::LeftButton);
         Press(w, Qt::LeftButton, QEvent::MouseButtonRelease);
         Press(w, Qt::LeftButton, QEvent::MouseButtonDblClick);
         Press(w, Qt::LeftButton, QEvent::MouseButtonRelease);
       },
       {kMail, kMail}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    opened_.clear();
    row.gesture(row.label);
    EXPECT_EQ(opened_, row.want);
  }
  // The list is not cleared between rows, so this one check covers every gesture above.
  EXPECT_TRUE(errors_.empty());
}

TEST_F(LinksTest, LinkLabelTurnsRedWhileThePointerIsOverIt) {
  QWidget mainWindow;
  TForm2 form(app_, &mainWindow);
  // Hovering is simulated by sending the enter and leave events directly, so the test does not
  // depend on where the pointer is.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  TWebLabel* label = Find<TWebLabel>(form, "WebLabel1");
  ASSERT_NE(label, nullptr);
  QApplication::sendEvent(label, &enter);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label, &leave);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
}

// The labels name the link without its scheme, the menu commands the whole
// address; the default error handler adds the full stop.
TEST_F(LinksTest, RefusedOpenRaisesTheShellExecuteError) {
  TForm1 form1(app_);
  TForm2 form2(app_, &form1);
  form1.SetAboutDialog(&form2);
  // result is what the opener seam will return, and wantAddress is what it must have been given.
  // The address in wantError can differ from wantAddress, as the labels and the menu word it
  // differently.
  struct Row {
    const char* name;
    std::function<void()> open;
    int result;
    std::string wantAddress;
    QString wantError;  // empty: no error
  };
  const auto pressOn = [](TWebLabel* label) { return [label] { Press(label, Qt::LeftButton); }; };
  const QString author = QString::fromLatin1(kAuthorAddress);
  const QString page = QString::fromLatin1(kProductPage);
  // The rows with 32 and 33 pin the boundary: 32 still raises an error, 33 is the first accepted
  // value. With result 3, the mail label and the mail menu both pass kMail to the opener, but the
  // label's error quotes the bare author address and the menu's quotes kMail with its "mailto:".
  const std::vector<Row> rows = {
      {"mail label, no mail program", pressOn(Find<TWebLabel>(form2, "WebLabel2")), 3, kMail,
       "ShellExecute \"" + author + "\" Failed with Error: 3."},
      {"homepage label, opener missing", pressOn(Find<TWebLabel>(form2, "WebLabel1")), 0, kPage,
       "ShellExecute \"" + page + "\" Failed with Error: 0."},
      {"appreciation label, code 32", pressOn(Find<TWebLabel>(form2, "WebLabel3")), 32, kPage,
       "ShellExecute \"" + page + "\" Failed with Error: 32."},
      {"homepage menu, opener missing", [&] { Find<QAction>(form1, "Producthomepage1")->trigger(); }, 0, kPage,
       "ShellExecute \"" + QString::fromStdString(kPage) + "\" Failed with Error: 0."},
      {"mail menu, no mail program", [&] { Find<QAction>(form1, "Emailtoauthor1")->trigger(); }, 3, kMail,
       "ShellExecute \"" + QString::fromStdString(kMail) + "\" Failed with Error: 3."},
      {"mail menu, 33 is accepted", [&] { Find<QAction>(form1, "Emailtoauthor1")->trigger(); }, 33, kMail, QString()},
      {"homepage label, 33 is accepted", pressOn(Find<TWebLabel>(form2, "WebLabel1")), 33, kPage, QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    opened_.clear();
    errors_.clear();
    // Has to be set before row.open(), which calls the opener synchronously.
    openerResult_ = row.result;
    row.open();
    // Exactly one entry is wanted for refused addresses too, so a retry after a failure would
    // break this.
    EXPECT_EQ(opened_, std::vector<std::string>{row.wantAddress});
    if (row.wantError.isEmpty()) {
      EXPECT_TRUE(errors_.empty());
    } else {
      // Fatal, because the next lines index the first element.
      ASSERT_EQ(errors_.size(), 1u);
      EXPECT_EQ(errors_[0].Caption, "zanrip");
      EXPECT_EQ(errors_[0].Text, row.wantError);
    }
  }
}

}  // namespace
}  // namespace zanrip
