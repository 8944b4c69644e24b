#include "dov_aux/dov_aux.hpp"
