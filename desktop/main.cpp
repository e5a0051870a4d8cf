#include <QApplication>
#include <QLabel>

#include "config/config.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QString::fromStdString(tavrix::config().app_name));
  label.show();
  return app.exec();
}
