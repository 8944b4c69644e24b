#include "OUT_CTRL.hpp"
