/* A library that defines jpeg_std_error without libjpeg's symbol version,
   built shared and static, for the check of the libjpeg the image-format
   library is configured with. Never loaded. */
struct jpeg_error_mgr;

__attribute__((visibility("default"))) struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err)
{
    return err;
}
