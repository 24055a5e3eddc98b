/*
 * Defines the virtual destructor through which toolkit objects are deleted.
 */
#include "toolkit/Object.h"

TObject::~TObject() = default;
