<?php
// Serves one local site under the address it is shared under: a request that arrives for the
// shared address sees WordPress's own addresses rewritten to it. Made by Wrenfieldmoor; the
// values below are PHP string literals filled in by the program.
$wrenfieldmoor_share_domain = '%share_domain%';
$wrenfieldmoor_orig_domain = '%orig_domain%';
$wrenfieldmoor_site_url = '%site_url%';
$wrenfieldmoor_home_url = '%home_url%';
if (isset($_SERVER['HTTP_HOST'])
    && strcasecmp($_SERVER['HTTP_HOST'], $wrenfieldmoor_share_domain) === 0) {
    if (!defined('WP_SITEURL')) {
        define('WP_SITEURL', $wrenfieldmoor_site_url);
    }
    if (!defined('WP_HOME')) {
        define('WP_HOME', $wrenfieldmoor_home_url);
    }
}
