// The module-level objects of Hollet.dll.
#pragma once
#include "com/class_object_cache.h"
#include "com/module.h"
#include "com/window_module.h"
#include "main_obj.h"

extern com::window_module hollet_window_module;
extern com::class_object_cache<CMainObj> hollet_classes;
