#include "record_io/record_io.hpp"
