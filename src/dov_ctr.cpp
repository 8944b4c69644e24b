#include "dov_ctr.hpp"
