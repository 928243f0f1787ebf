// The plug-in Qt loads from styles/: QStyleFactory::create("gel") and
// `-style gel` (Qt compares style keys without case).
#include <QStylePlugin>

#include "GelStyle.h"

class GelStylePlugin : public QStylePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "gel.json")

public:
    QStyle *create(const QString &key) override
    {
        if (key.compare(QLatin1String("gel"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new GelStyle;
    }
};

#include "GelStylePlugin.moc"
