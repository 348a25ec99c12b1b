# Third-party libraries, all from Debian packages (see scripts/install-deps.sh).

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# OpenCV: Debian's split -dev packages ship no OpenCVConfig.cmake, so the headers
# (under opencv4/) and the three libraries are found directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
find_library(OPENCV_PHOTO_LIB opencv_photo REQUIRED)
add_library(vorn_opencv INTERFACE)
target_include_directories(vorn_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(vorn_opencv INTERFACE ${OPENCV_PHOTO_LIB} ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})

# nifticlib (nifti1_io + znzlib) from libnifti2-dev.
find_path(NIFTI_INCLUDE_DIR nifti1_io.h PATH_SUFFIXES nifti REQUIRED)
find_library(NIFTI_IO_LIB niftiio REQUIRED)
find_library(NIFTI_ZNZ_LIB znz REQUIRED)
add_library(vorn_nifticlib INTERFACE)
target_include_directories(vorn_nifticlib SYSTEM INTERFACE ${NIFTI_INCLUDE_DIR})
target_compile_definitions(vorn_nifticlib INTERFACE HAVE_ZLIB)
target_link_libraries(vorn_nifticlib INTERFACE ${NIFTI_IO_LIB} ${NIFTI_ZNZ_LIB} ZLIB::ZLIB m)

# DCMTK from libdcmtk-dev: the DICOM module reads and writes through dcmdata and decodes
# RLE, JPEG and JPEG-LS pixel data through dcmjpeg and dcmjpls.
find_package(DCMTK REQUIRED CONFIG)
add_library(vorn_dcmtk INTERFACE)
target_link_libraries(vorn_dcmtk INTERFACE DCMTK::dcmdata DCMTK::dcmjpeg DCMTK::dcmjpls DCMTK::ofstd DCMTK::oflog)

if(VORN_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Charts Network)
endif()

if(VORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VORN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
