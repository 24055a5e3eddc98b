/*
 * Registers the Qt resource set from a function outside any namespace, as the macro requires.
 */
#include "resources/Resources.h"

#include <QtCore/qglobal.h>

void InitResources() {
    Q_INIT_RESOURCE(pictures);
}
