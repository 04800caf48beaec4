// A tag as the recording carries it; tags from the service keep any further keys they have.
export interface Tag {
  name: string;
  color?: string;
  [key: string]: unknown;
}
