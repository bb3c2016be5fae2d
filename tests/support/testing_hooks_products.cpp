// The test hooks of the products (see testing_hooks_core.cpp).
#include "products/product_photo.h"

void product_photos::clearForTesting()
{
    Store& photos = store();
    photos.tasks.clear();
    photos.order.clear();
    photos.started = 0;
}
