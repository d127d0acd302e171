// TWebLabel: a link label. Navy, bold and underlined, red while the pointer is
// over it, hand pointer, hint as tooltip, no keyboard focus. Any mouse button
// pressed over it opens "http://" or "mailto:" + Link through the application's
// opener; a refused request raises the ShellExecute error naming Link alone.
// Each press opens once, so a double-click opens twice.
#pragma once

#include <string>

#include <QLabel>

#include "app/application.h"

namespace zanrip {

enum TLinkType { lnHttp, lnMailto };

// "ShellExecute \"<shown>\" Failed with Error: <code>"
std::string ShellExecuteErrorText(const std::string& shown, int code);
// Runs the opener; throws std::runtime_error(ShellExecuteErrorText(shown, n))
// when the result is 32 or below.
void ShellOpenOrRaise(TApplication& app, const std::string& address, const std::string& shown);

class TWebLabel : public QLabel {
  Q_OBJECT
 public:
  TWebLabel(TApplication& app, QWidget* parent);
  std::string Link;
  TLinkType LinkType = lnHttp;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Open();
  TApplication& app_;
};

}  // namespace zanrip
