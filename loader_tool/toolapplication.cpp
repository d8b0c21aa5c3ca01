/*
 * Sets the application's name, version and organization, then installs Qt's own Russian base
 * translation from Qt's translations folder. A failed load or install only logs a warning, and the
 * tool runs untranslated.
 */
#include "loader_tool/toolapplication.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

#include "foundation/constants.h"

ToolApplication::ToolApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("KAVRIX+ TcpIpSettings tool"));
    setApplicationVersion(QStringLiteral("2.1.0"));
    setOrganizationName(ORGANIZATION_NAME);
    setOrganizationDomain(ORGANIZATION_DOMAIN);
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // The application is the parent, so the translator lives as long as the application.
    auto *translator = new QTranslator(this);
    if (!translator->load(QStringLiteral("qtbase_ru"), folder) || !installTranslator(translator))
        qWarning() << "Qt's Russian translation not found in" << folder;
}
