// The "&?" menu: the About dialog and the two addresses opened by the desktop.
#include "app/form1.h"
#include "app/form2.h"
#include "app/settings.h"
#include "app/web_label.h"

namespace zanrip {

void TForm1::About1Click(QObject* /*Sender*/) {
  if (Form2 != nullptr) Form2->ShowModal();
}

void TForm1::Producthomepage1Click(QObject* /*Sender*/) {
  const std::string address = std::string("http://") + kProductPage;
  OpenAddress(address, address);
}

void TForm1::Emailtoauthor1Click(QObject* /*Sender*/) {
  const std::string address = std::string("mailto:") + kAuthorAddress;
  OpenAddress(address, address);
}

// The menu commands name the whole address in their error, scheme included.
void TForm1::OpenAddress(const std::string& address, const std::string& shownName) {
  ShellOpenOrRaise(Application, address, shownName);
}

}  // namespace zanrip
