#include "app/web_label.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPalette>

#include "app/controls.h"
#include "shell/shell_open.h"

namespace zanrip {
namespace {

const QColor kNavy(0, 0, 128);
const QColor kHoverRed(255, 0, 0);

}  // namespace

TWebLabel::TWebLabel(TApplication& app, QWidget* parent) : QLabel(parent), app_(app) {
  QFont font = WindowFont();
  font.setBold(true);
  font.setUnderline(true);
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, kNavy);
  setPalette(palette);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  // The caption is plain text; a label must not turn it into a link of its own.
  setTextFormat(Qt::PlainText);
}

// Qt delivers a double-click as press, release, double-click, release: the
// double-click event stands for the second press, so it opens once more.
void TWebLabel::mousePressEvent(QMouseEvent* event) {
  event->accept();
  Open();
}

void TWebLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  Open();
}

void TWebLabel::enterEvent(QEnterEvent* event) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, kHoverRed);
  setPalette(palette);
  QLabel::enterEvent(event);
}

void TWebLabel::leaveEvent(QEvent* event) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, kNavy);
  setPalette(palette);
  QLabel::leaveEvent(event);
}

// The press is an event of its own, so a refusal goes to the default error
// handler here; the error names the link without its scheme.
void TWebLabel::Open() {
  const std::string address = (LinkType == lnMailto ? "mailto:" : "http://") + Link;
  app_.Guard([&] { ShellOpenOrRaise(app_.Seams.OpenAddress, address, Link); });
}

}  // namespace zanrip
