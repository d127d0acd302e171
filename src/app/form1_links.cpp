// The "&?" menu: the About dialog and the two addresses opened by the desktop.
// The menu commands name the whole address in their error, scheme included.
#include "app/form1.h"
#include "app/form2.h"
#include "app/settings.h"
#include "shell/shell_open.h"

namespace zanrip {

void TForm1::About1Click(QObject* /*Sender*/) {
  if (Form2 != nullptr) Form2->ShowModal();
}

void TForm1::Producthomepage1Click(QObject* /*Sender*/) {
  const std::string address = std::string("http://") + kProductPage;
  ShellOpenOrRaise(Application.Seams.OpenAddress, address, address);
}

void TForm1::Emailtoauthor1Click(QObject* /*Sender*/) {
  const std::string address = std::string("mailto:") + kAuthorAddress;
  ShellOpenOrRaise(Application.Seams.OpenAddress, address, address);
}

}  // namespace zanrip
