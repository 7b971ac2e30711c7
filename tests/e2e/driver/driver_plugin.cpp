// The test driver as a Qt generic plugin: Qt loads it into the program when
// QT_QPA_GENERIC_PLUGINS names it ("brevixdriver:SCRIPT") and QT_PLUGIN_PATH
// leads to it, so the installed program needs nothing of its own for tests.
// The report goes to SCRIPT.report.
#include <QFile>
#include <QGenericPlugin>

#include "tests/e2e/driver/player.h"
#include "tests/e2e/driver/script.h"

namespace brevix::e2e {

class DriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

 public:
  QObject* create(const QString& key, const QString& scriptPath) override {
    if (key != QStringLiteral("brevixdriver")) return nullptr;
    const QString report = scriptPath + QStringLiteral(".report");
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly)) return new Player("cannot open " + scriptPath.toStdString(), report);
    ParsedScript script = ParseScript(file.readAll().toStdString());
    if (!script.error.empty()) return new Player(script.error, report);
    return new Player(std::move(script.steps), report);
  }
};

}  // namespace brevix::e2e

#include "driver_plugin.moc"
