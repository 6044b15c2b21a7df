#include "resources/Resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must stand outside any namespace.
static void InitResourcesOnce() { Q_INIT_RESOURCE(resources); }

void InitResources() { InitResourcesOnce(); }
