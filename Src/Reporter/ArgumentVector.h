#pragma once
// Moved into the framework, where every program on it finds it.
#include "Core/Framework/ArgumentVector.h"
