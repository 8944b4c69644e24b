#include "out_print.hpp"
