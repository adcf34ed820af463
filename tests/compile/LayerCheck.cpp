// Compiled by the Layers.* tests, never linked, with the include folders,
// definitions and options of one layer's library: LAYER_HEADER is a header
// that library may or may not see.
#include LAYER_HEADER
