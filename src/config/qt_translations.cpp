/*
 * Swaps Qt's own translator for the process: any translator installed earlier is removed first,
 * and only "DE" loads and installs qt_de from Qt's translations folder, while other codes leave
 * Qt's texts English.
 */
#include "config/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <string>

#include "support/log.h"

namespace qep {

namespace {

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

bool UseQtTranslations(std::string_view languageCode) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // Any other code counts as success once the old translator is gone.
  if (languageCode != "DE") return true;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qt_de"), folder)) {
    // Warns only once per process, however often loading fails.
    static bool told = false;
    if (!told) {
      LogWarning(logcat::kConfig, "Qt's German texts not found in " + folder.toStdString() +
                                      " (package qt6-translations-l10n): Qt's dialogs stay English");
      told = true;
    }
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  // Keeps ownership here, since QCoreApplication holds only the pointer.
  installed = std::move(translator);
  return true;
}

}  // namespace qep
