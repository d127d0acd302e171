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
