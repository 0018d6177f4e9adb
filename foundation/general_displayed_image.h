// CGeneralDisplayedImage: an abstract picture meant for display. It owns one sample buffer
// (null after construction, malloc'd by a subclass, freed with free by the destructor).
#pragma once

class CGeneralDisplayedImage {
public:
    CGeneralDisplayedImage() = default;
    virtual ~CGeneralDisplayedImage();
    CGeneralDisplayedImage(const CGeneralDisplayedImage&) = delete;
    CGeneralDisplayedImage& operator=(const CGeneralDisplayedImage&) = delete;

    // Shows or renders the picture; what that means is the subclass's matter.
    virtual int Display() = 0;

    double* GetBuffer() const { return buffer_; }

protected:
    double* buffer_ = nullptr;
};
