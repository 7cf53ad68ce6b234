// replaced by the device layer
