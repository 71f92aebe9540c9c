/*
 * Checks the open mode and the arguments before a read or write reaches the virtual readData or
 * writeData, so a device gets a non-null pointer and a size above zero; each refusal sets the
 * error string and returns -1.
 */
#include <zu/core/ZIODevice.h>

int64_t ZIODevice::read(char *data, int64_t maxSize)
{
    if (!isReadable()) {
        setErrorString("device not open for reading");
        return -1;
    }
    if (maxSize < 0 || (!data && maxSize > 0)) {
        setErrorString("invalid read size");
        return -1;
    }
    if (maxSize == 0)
        return 0;
    return readData(data, maxSize);
}

int64_t ZIODevice::write(const char *data, int64_t size)
{
    if (!isWritable()) {
        setErrorString("device not open for writing");
        return -1;
    }
    if (size < 0 || (!data && size > 0)) {
        setErrorString("invalid write size");
        return -1;
    }
    if (size == 0)
        return 0;
    return writeData(data, size);
}
