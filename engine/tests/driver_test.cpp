#include "regionlab/unitRegion.h"
#include <gtest/gtest.h>
